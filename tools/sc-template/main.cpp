// sc-template: checks a ticket template, stores it in a database's RELATORIOARQUIVO, fetches the one
// stored there, or draws a stored one with an order's data into a PDF. Checking reads the template with
// the report engine's own parser and prints nothing.

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QTemporaryDir>

#include "RenderTicket.h"
#include "core/AppPaths.h"
#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TGlobal.h"
#include "db/Connection.h"
#include "printing/Report.h"
#include "printing/ReportExpr.h"
#include "printing/ReportTemplate.h"

namespace {

// Printed after each usage error by Usage, and on its own by -h and --help.
constexpr const char* kUsage = R"(Usage:
  sc-template check [DATABASE OPTIONS] FILE...
      Reads each template as the server does and reports its errors. With --database, also runs each
      dataset's query there and reports the tables and fields the database does not have.
  sc-template load [DATABASE OPTIONS] [--name NAME] [--description TEXT] [--folder CODE] CODE FILE
      Checks FILE, also against the database, then stores it in RELATORIOARQUIVO under the report code CODE, replacing the template
      stored there. A new row takes NAME (default: the template's own name), TEXT and the folder CODE.
  sc-template get [DATABASE OPTIONS] CODE
      Writes the template stored under CODE to standard output.
  sc-template render [DATABASE OPTIONS] [--company ID] CODE --pedido ID [--item N] OUT.pdf
      Draws the template stored under CODE with the order's data (and the item N for the note and
      sector tickets) as the printer gets it: one page as wide and as long as the ticket.

Database options:
  --database PATH   database file, as the Firebird server sees it (required)
  --host HOST       database host; without it the file is opened through the embedded engine
  --port PORT       database port (default 3050)
  --user USER       database user (default: $ISC_USER, else SYSDBA)
  --company ID      company of the order (render; default 1)
The password is read from the environment variable ISC_PASSWORD, never from the command line.

Exit status: 0 done, 1 a template or database error, 2 a usage error.
)";

// connection is filled from the environment before the flags are read. pedido, item and company
// stay text until Whole checks them in Render. positional keeps the non-option arguments in order.
struct Options {
    sc::db::ConnectionParams connection;
    std::string name, description, folder;
    std::string company = "1", pedido, item;
    std::vector<std::string> positional;
};

// Writes the reason and the usage to standard error, then exits with 2, the usage-error status. It
// never returns, so callers such as Whole and main use it to end a path.
[[noreturn]] void Usage(const std::string& why) {
    std::cerr << "sc-template: " << why << "\n\n" << kUsage;
    std::exit(2);
}

// An empty variable is treated the same as an unset one, and both give the fallback.
std::string Env(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// Starts at argv[first]; main passes 2 to skip the program and the command. Each recognised flag
// consumes the next argument: value() advances i so that argument is not read again as positional,
// and a flag in last place is a usage error. A repeated flag keeps its last value. Flags may sit
// anywhere among the positional arguments, and a lone "-" counts as positional.
Options Parse(int argc, char** argv, int first) {
    Options o;
    // These are set before the loop, so --user overrides ISC_USER. The password has no flag and
    // comes only from ISC_PASSWORD.
    o.connection.user = Env("ISC_USER", "SYSDBA");
    o.connection.password = Env("ISC_PASSWORD", "");
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--database")
            o.connection.database = value();
        else if (a == "--host")
            o.connection.host = value();
        else if (a == "--port")
            o.connection.port = value();
        else if (a == "--user")
            o.connection.user = value();
        else if (a == "--name")
            o.name = value();
        else if (a == "--description")
            o.description = value();
        else if (a == "--folder")
            o.folder = value();
        else if (a == "--company")
            o.company = value();
        else if (a == "--pedido")
            o.pedido = value();
        else if (a == "--item")
            o.item = value();
        else if (a.size() > 1 && a[0] == '-')
            Usage("unknown option " + a);
        else
            o.positional.push_back(a);
    }
    return o;
}

// Reads the file as raw bytes, so line endings are kept as they are. Returns nullopt only when the
// stream cannot be opened.
std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The template read, or its errors on standard error.
std::optional<sc::report::ReportTemplate> Check(const std::string& path, const std::string& xml) {
    // Only a ReportError becomes a message prefixed with the file's path. Any other exception
    // reaches main, which reports it with status 1.
    try {
        return sc::report::ParseTemplate(xml);
    } catch (const sc::report::ReportError& e) {
        std::cerr << path << ": " << e.what() << "\n";
        return std::nullopt;
    }
}

// The engine's "Table unknown" / "Column unknown" and the name on the next line, else its first line.
std::string Unknown(const std::string& error) {
    // The leading '-' of each engine line is dropped. The first line containing "unknown" that has
    // a line after it is joined to that line: "-Column unknown" followed by "-PRD_X" gives "Column
    // unknown PRD_X". With no such pair, the first line is returned, or the whole text when there
    // are no lines.
    std::vector<std::string> lines;
    std::istringstream in(error);
    for (std::string line; std::getline(in, line);) lines.push_back(line.starts_with("-") ? line.substr(1) : line);
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].find("unknown") != std::string::npos) return lines[i] + " " + lines[i + 1];
    return lines.empty() ? error : lines.front();
}

// What the template names that the database lacks: each dataset's query is run (its parameters null)
// and each field written as [dataset.FIELD] or [dataset."FIELD"] is looked up in that query's columns.
std::vector<std::string> MissingInDatabase(sc::db::Connection& con, const sc::report::ReportTemplate& t,
                                           const std::string& xml) {
    std::vector<std::string> missing;
    // Both names and labels are upper-cased, so fields match their columns whatever their case.
    std::map<std::string, std::set<std::string>> columns;  // upper-cased dataset name -> its column labels
    const auto upper = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    // Every parameter the query names is bound to null, so the query runs without an order's data.
    // The label set is created before the query runs. If the query fails, the set is erased, so
    // that dataset's fields are skipped and only the query's error is reported.
    for (const auto& ds : t.datasets) {
        sc::db::Params params;
        for (const auto& name : sc::report::ParameterNames(ds.sql)) params.push_back({name, sc::db::Value()});
        try {
            auto& labels = columns[upper(ds.name)];
            for (const auto& c : con.Query(ds.sql, params).Columns()) labels.insert(upper(c.label));
        } catch (const std::exception& e) {
            columns.erase(upper(ds.name));
            missing.push_back("dataset " + ds.name + ": " + Unknown(e.what()));
        }
    }
    // Fields are named inside the texts' [expressions]; the queries' own "alias.COLUMN" are not fields.
    static const std::regex expression(R"re(\[([^\]]*)\])re");
    // Matches name.FIELD at a word start, with an optional quote written plainly or as &quot; as
    // it appears in the XML.
    static const std::regex field(R"re(\b([A-Za-z_]\w*)\.(?:"|&quot;)?([A-Za-z_]\w*))re");
    static const std::regex queries(R"re(<!\[CDATA\[[\s\S]*?\]\]>)re");
    // CDATA sections are removed first, so alias.COLUMN text in queries written inside them is not
    // taken as a field.
    const std::string texts = std::regex_replace(xml, queries, "");
    std::set<std::string> reported;
    // Scans each [expression] for name.FIELD pairs. A pair is skipped when the name is not a
    // dataset with known columns, or when its query returned that column.
    for (auto e = std::sregex_iterator(texts.begin(), texts.end(), expression); e != std::sregex_iterator(); ++e) {
        const std::string text = (*e)[1];
        for (auto it = std::sregex_iterator(text.begin(), text.end(), field); it != std::sregex_iterator(); ++it) {
            const auto ds = columns.find(upper((*it)[1]));
            if (ds == columns.end() || ds->second.contains(upper((*it)[2]))) continue;
            const std::string what =
                "field " + (*it)[1].str() + "." + (*it)[2].str() + " is not a column of its query";
            // The reported set lists a field used in several expressions only once, at its first
            // appearance.
            if (reported.insert(what).second) missing.push_back(what);
        }
    }
    return missing;
}

// Without --database only the parse is checked. One connection serves every file. A failing file
// sets the status to 1, but the remaining files are still checked, and only files that pass
// everything get an ok line.
int CheckFiles(const Options& o) {
    const auto& files = o.positional;
    if (files.empty()) Usage("check needs at least one FILE");
    std::optional<sc::db::Connection> con;
    if (!o.connection.database.empty()) con.emplace(o.connection);
    int rc = 0;
    for (const auto& path : files) {
        const auto xml = ReadFile(path);
        if (!xml) {
            std::cerr << path << ": cannot be read\n";
            rc = 1;
            continue;
        }
        const auto t = Check(path, *xml);
        if (!t) {
            rc = 1;
            continue;
        }
        if (con) {
            const auto missing = MissingInDatabase(*con, *t, *xml);
            for (const auto& m : missing) std::cerr << path << ": " << m << "\n";
            if (!missing.empty()) {
                rc = 1;
                continue;
            }
        }
        std::cout << path << ": ok (\"" << t->name << "\", " << t->datasets.size() << " dataset(s), "
                  << t->bands.size() << " band(s))\n";
    }
    return rc;
}

// load and get cannot work without a database, so a missing --database is a usage error (exit 2).
sc::db::Connection Connect(const Options& o) {
    if (o.connection.database.empty()) Usage("--database is required");
    return sc::db::Connection(o.connection);
}

// The template is parsed before connecting, so a template that does not parse is refused before
// any connection is made. The database check comes next, and only then does the transaction look
// for the code and either update or insert. A statement that throws reaches main before Commit and
// gives status 1.
int Load(const Options& o) {
    if (o.positional.size() != 2) Usage("load needs CODE and FILE");
    const std::string& code = o.positional[0];
    const std::string& path = o.positional[1];
    const auto xml = ReadFile(path);
    if (!xml) {
        std::cerr << path << ": cannot be read\n";
        return 1;
    }
    const auto t = Check(path, *xml);
    if (!t) {
        std::cerr << "Nothing was stored.\n";
        return 1;
    }
    auto con = Connect(o);
    if (const auto missing = MissingInDatabase(con, *t, *xml); !missing.empty()) {
        for (const auto& m : missing) std::cerr << path << ": " << m << "\n";
        std::cerr << "Nothing was stored.\n";
        return 1;
    }
    auto tx = con.Begin();
    // The file's exact bytes are stored as a binary value.
    const sc::db::Value arquivo = sc::db::Bytes{*xml};
    const bool exists =
        con.QueryOne("select CDARQUIVO from RELATORIOARQUIVO where CDARQUIVO = :codigo", {{"codigo", code}})
            .has_value();
    // For an existing row, ARQUIVO is always replaced, while NOME and DESCRICAO change only when
    // their flags are given. --folder is not used here.
    if (exists) {
        con.Execute("update RELATORIOARQUIVO set ARQUIVO = :arquivo where CDARQUIVO = :codigo",
                    {{"arquivo", arquivo}, {"codigo", code}});
        if (!o.name.empty())
            con.Execute("update RELATORIOARQUIVO set NOME = :nome where CDARQUIVO = :codigo",
                        {{"nome", o.name}, {"codigo", code}});
        if (!o.description.empty())
            con.Execute("update RELATORIOARQUIVO set DESCRICAO = :descricao where CDARQUIVO = :codigo",
                        {{"descricao", o.description}, {"codigo", code}});
    } else {
        // Empty text is stored as SQL null. The name falls back to the template's own name and is
        // null only when that is empty as well.
        const auto orNull = [](const std::string& s) { return s.empty() ? sc::db::Value() : sc::db::Value(s); };
        con.Execute(
            "insert into RELATORIOARQUIVO (CDARQUIVO, CDPASTAMAE, NOME, DESCRICAO, ARQUIVO)"
            " values (:codigo, :pasta, :nome, :descricao, :arquivo)",
            {{"codigo", code},
             {"pasta", orNull(o.folder)},
             {"nome", orNull(o.name.empty() ? t->name : o.name)},
             {"descricao", orNull(o.description)},
             {"arquivo", arquivo}});
    }
    tx.Commit();
    std::cout << path << ": stored under report code " << code << (exists ? " (replaced)" : " (new)") << "\n";
    return 0;
}

// Writes the stored value with no newline added, so the output holds only the template's bytes.
int Get(const Options& o) {
    if (o.positional.size() != 1) Usage("get needs CODE");
    auto con = Connect(o);
    const auto row = con.QueryOne("select ARQUIVO from RELATORIOARQUIVO where CDARQUIVO = :codigo",
                                  {{"codigo", o.positional[0]}});
    if (!row) {
        std::cerr << "No template under report code " << o.positional[0] << "\n";
        return 1;
    }
    std::cout << (*row)[0].AsString();
    return 0;
}

// The whole text must form the number: "12" gives 12, while "12a" stops after two of three
// characters and is refused. "0" and "-1" are refused, and values outside int make stoi throw,
// which is also refused. Usage never returns, so the end of the function needs no return.
int Whole(const std::string& text, const std::string& what) {
    try {
        size_t end = 0;
        const int n = std::stoi(text, &end);
        if (end == text.size() && n > 0) return n;
    } catch (const std::exception&) {
    }
    Usage(what + " must be a whole number above 0");
}

// Every number is checked before Qt starts. An absent --item becomes 0, which RenderizarTicket
// takes as no item.
int Render(const Options& o, int argc, char** argv) {
    if (o.positional.size() != 2 || o.pedido.empty()) Usage("render needs CODE, --pedido ID and OUT.pdf");
    if (o.connection.database.empty()) Usage("--database is required");
    const int code = Whole(o.positional[0], "CODE");
    const int pedido = Whole(o.pedido, "--pedido");
    const int item = o.item.empty() ? 0 : Whole(o.item, "--item");
    const int company = Whole(o.company, "--company");

    // Fonts and painting need a GUI application; no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The last argument 0 in the setenv call just above keeps any QT_QPA_PLATFORM already set in
    // the environment.
    QGuiApplication app(argc, argv);
    // The report cache and the logo files go to a folder of this run, not the server's.
    QTemporaryDir cache;
    // The cache folder is removed when QTemporaryDir goes out of scope at the end of Render, so
    // the run leaves nothing in the data folder.
    sc::SetDataDir(cache.path().toStdString());
    sc::LogSink::Instance().SetEchoToStderr(false);
    // RenderizarTicket needs settings that name the database, so the connection and the company
    // are copied into them before rendering.
    sc::SettingsStore::Instance().Update([&](sc::Settings& s) {
        s.edt_banco = o.connection.database;
        s.edt_host = o.connection.host;
        s.edt_porta = o.connection.port;
        s.edt_usuario = o.connection.user;
        s.edt_senha = o.connection.password;
        s.edt_empresa = std::to_string(company);
    });
    // The templates' own queries run on the shared connection, as in the server's main thread.
    sc::Dados().AbrirConexao(o.connection);
    // The company is loaded here because RenderizarTicket needs a loaded company.
    sc::TGlobal::GetInstance().CarregarParametrosSistema(company, 1);
    const std::string failure = sc::RenderizarTicket(code, pedido, item, o.positional[1]);
    // The shared connection is closed after rendering, before any failure is reported, so both
    // outcomes close it.
    sc::Dados().Fechar();
    if (!failure.empty()) {
        std::cerr << "sc-template: " << failure << "\n";
        return 1;
    }
    std::cout << o.positional[1] << ": report code " << code << ", order " << pedido << "\n";
    return 0;
}

}  // namespace

// The help check comes before parsing, so it accepts no other arguments. Every command parses the
// same options, so a flag another command uses, such as --pedido with check, is simply ignored.
// Exceptions from parsing or from any command give status 1. An unknown command is reported only
// after parsing, so an option error is reported first.
int main(int argc, char** argv) {
    if (argc < 2) Usage("a command is needed");
    const std::string command = argv[1];
    if (command == "-h" || command == "--help") {
        std::cout << kUsage;
        return 0;
    }
    try {
        const Options o = Parse(argc, argv, 2);
        if (command == "check") return CheckFiles(o);
        if (command == "load") return Load(o);
        if (command == "get") return Get(o);
        if (command == "render") return Render(o, argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "sc-template: " << e.what() << "\n";
        return 1;
    }
    Usage("unknown command " + command);
}
