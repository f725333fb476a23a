/*
 * Keeps one Settings value behind a mutex: readers copy it whole with Snapshot, and every change
 * runs under the lock and then calls the change listener.
 */
#include "core/Settings.h"

namespace sc {

db::ConnectionParams Settings::Connection() const {
    return db::ConnectionParams{edt_banco, edt_usuario, edt_senha, edt_host, edt_porta};
}

SettingsStore& SettingsStore::Instance() {
    static SettingsStore store;
    return store;
}

Settings SettingsStore::Snapshot() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void SettingsStore::Replace(const Settings& settings) {
    Update([&](Settings& s) { s = settings; });
}

void SettingsStore::Update(const std::function<void(Settings&)>& change) {
    std::function<void()> listener;
    {
        std::lock_guard lock(mutex_);
        change(settings_);
        // The listener is copied under the lock and called after the lock is released, so it may
        // take a snapshot itself; it runs even when the change altered nothing.
        listener = onChange_;
    }
    if (listener) listener();
}

std::string SettingsStore::EmpresaOrDefault() {
    bool changed = false;
    std::string empresa;
    std::function<void()> listener;
    {
        std::lock_guard lock(mutex_);
        if (settings_.edt_empresa.empty()) {
            settings_.edt_empresa.assign(1, '1');  // assign(): GCC 12 warns falsely on = "1"
            changed = true;
        }
        empresa = settings_.edt_empresa;
        listener = onChange_;
    }
    // Only a real change calls the listener.
    if (changed && listener) listener();
    return empresa;
}

void SettingsStore::SetOnChange(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    onChange_ = std::move(listener);
}

}  // namespace sc
