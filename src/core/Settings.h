#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "db/Types.h"

namespace sc {

// The live settings: the main window's settings boxes and run-time switches. The boxes are the
// truth (every private connection and order routine reads them at that moment); HTTP workers read
// them too, so everyone works on a snapshot taken under the store's lock.
struct Settings {
    // Settings boxes, under the boxes' own names (edt_empresa is the company id: docs/naming.md).
    std::string edt_host;
    std::string edt_porta;
    std::string edt_banco;
    std::string edt_usuario;
    std::string edt_senha;
    std::string edt_empresa;
    std::string edt_relatorio;
    std::string edt_obs;
    std::string edt_impressora;
    // Run-time switches: empty until the main window's first showing, then "S"/"N" (ORDEM "A"/"Z").
    std::string LIMITECREDITO;
    std::string UNIDADEPRINCIPAL;
    std::string ORDEM;
    std::string CANCELASETOR;

    // Connection parameters of a private connection, from the boxes.
    db::ConnectionParams Connection() const;
};

class SettingsStore {
public:
    static SettingsStore& Instance();

    Settings Snapshot() const;
    void Replace(const Settings& settings);
    // Changes the boxes under the lock (the console's edits, tests).
    void Update(const std::function<void(Settings&)>& change);
    // Some events put "1" into an empty company box; done atomically. Returns the company id text.
    std::string EmpresaOrDefault();

    // Called after every change, outside the lock (the console mirrors the boxes).
    void SetOnChange(std::function<void()> listener);

private:
    SettingsStore() = default;
    mutable std::mutex mutex_;
    Settings settings_;
    std::function<void()> onChange_;
};

}  // namespace sc
