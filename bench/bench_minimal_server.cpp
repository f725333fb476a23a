// The limits of the stack, for comparison with the product's figures:
//   bench_minimal_server PORT fixed            the product's HTTP transport answering a fixed text (its
//   limit) bench_minimal_server PORT sql DATABASE [STATEMENT]
//                                              the same transport and the raw Firebird API running one
//                                              event's statement on one warm attachment and prepared
//                                              statement per worker thread (the physical limit of this
//                                              stack); STATEMENT: comandas (ListarComanda, the default),
//                                              produtos1 or produtos0 (ListarProduto, every group, no search,
//                                              page 1 or every row)
#include <firebird/Interface.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/HttpTransport.h"
#include "json/Text.h"

namespace {

using namespace Firebird;

// The statement ListarComanda runs, with its two :empresa markers as "?".
const char* const kListarComanda =
    " select coalesce(m.MSA_CODIGO, '') as MSA_CODIGO, case when p.PEV_VALOR_TOTAL >= 0 then 'A' else 'F' end"
    " as STATUS, coalesce(p.PEV_ID, -1) as PEV_ID, coalesce(cast(p.PEV_MESA as varchar(11)), '') as PEV_MESA,"
    " coalesce(p.PEV_COMANDA, '') as PEV_COMANDA,"
    " coalesce(p.PEV_VALOR_TOTAL_RECEBER - (p.PEV_VALOR_TOTAL_RECEBIDO + p.PEV_VALOR_TOTAL_PARCELADO), 0)"
    "   as PEV_VALOR_TOTAL, p.PEV_DT_LANCAMENTO, coalesce(p.PEV_AGUARDANDO, 'N') as PEV_AGUARDANDO, "
    "p.PEV_STATUS,"
    " coalesce(p.PEV_DT_HR_ATEDIMENTO, p.PEV_DT_LANCAMENTO) as PEV_DT_HR_ATEDIMENTO"
    " from TB_MESA m"
    " left join TB_PEDIDO_VENDA p on p.PEV_EMPRESA = ? and p.PEV_MESA = m.MSA_ID and p.PEV_STATUS in ('A', "
    "'D', 'B')"
    " left join TB_MESA_CONF c on c.MSC_EMPRESA = ?"
    " where m.MSA_STATUS <> 'I'"
    " order by case when coalesce(c.MSC_ORDENAR, 'S') = 'M' then m.MSA_CODIGO else '' end,"
    " case when coalesce(p.PEV_ID, -1) > 0 then 0 else 1 end, case when p.PEV_AGUARDANDO = 'S' then 0 else 1 "
    "end,"
    " m.MSA_CODIGO, coalesce(p.PEV_DT_HR_ATEDIMENTO, p.PEV_DT_LANCAMENTO)";

// ListarProduto's statement for every group and no search, as the product builds it, without its page line.
const char* const kListarProduto =
    "SELECT * FROM  (SELECT P.PRD_EXPORTAR, p.prd_empresa, p.prd_id, p.prd_status, p.prd_descricao, "
    "p.prd_grupo, p.prd_un_venda UNIDADE, coalesce(p.prd_preco_venda,0) as prd_preco_venda, p.prd_imagem \n"
    "FROM  TB_PRODUTO P WHERE PRD_EXPORTAR = 'S' AND PRD_STATUS <> 'I' AND PRD_ID > 0 \n"
    " union all SELECT P.PRD_EXPORTAR, p.prd_empresa, p.prd_id, p.prd_status, p.prd_descricao, "
    "p.prd_grupo, un.prdu_unidade UNIDADE, iif(un.prdu_fator_conversao = 'M', "
    "iif(coalesce(un.prdu_preco_venda,0) > 0 , un.prdu_preco_venda, \n"
    " p.prd_preco_venda * un.prdu_quantidade),iif(coalesce(un.prdu_preco_venda,0) > 0 , "
    "un.prdu_preco_venda, p.prd_preco_venda / un.prdu_quantidade))prd_preco_venda, "
    "p.prd_imagem FROM  TB_PRODUTO P inner join  \n"
    " tb_produto_unidade un on p.prd_empresa = un.prdu_empresa and p.prd_id = "
    "un.prdu_produto where un.prdu_utilizar_venda = 'S'  \n"
    " AND  PRD_EXPORTAR = 'S' AND PRD_STATUS <> 'I' AND PRD_ID > 0 \n"
    ")\n ORDER BY PRD_DESCRICAO";

// A function-local static, so fb_get_master_interface runs once, and its initialisation is
// thread-safe under C++11. Every worker thread and the error path share this one master.
IMaster* Master() {
    static IMaster* master = fb_get_master_interface();
    return master;
}

// Set by main before the server listens. Each Worker constructor reads it on its thread's first
// request.
std::string g_database;
// main may swap in a product statement before listening. Each Worker prepares this text once, so
// it must not change after requests start.
std::string g_statement = kListarComanda;

// One attachment, one prepared statement, per worker thread; opened on the thread's first request.
class Worker {
public:
    // status_ is a ThrowStatusWrapper, so any failing Firebird call here throws FbException out of
    // the constructor. The request handler catches it, and the thread's worker pointer stays
    // empty.
    Worker() : status_(Master()->getStatus()) {
        IUtil* util = Master()->getUtilInterface();
        IXpbBuilder* dpb = util->getXpbBuilder(&status_, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&status_, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&status_, isc_dpb_password, "masterkey");
        dpb->insertString(&status_, isc_dpb_lc_ctype, "UTF8");
        IProvider* provider = Master()->getDispatcher();
        attachment_ = provider->attachDatabase(&status_, g_database.c_str(), dpb->getBufferLength(&status_),
                                               dpb->getBuffer(&status_));
        dpb->dispose();
        ITransaction* tra = Begin();
        // Dialect 3. The statement is prepared inside a short transaction that is committed at
        // once, and it stays usable in the later per-request transactions.
        statement_ = attachment_->prepare(&status_, tra, 0, g_statement.c_str(), 3,
                                          IStatement::PREPARE_PREFETCH_METADATA);
        tra->commit(&status_);
        in_ = statement_->getInputMetadata(&status_);
        out_ = statement_->getOutputMetadata(&status_);
        inBuffer_.resize(in_->getMessageLength(&status_));
        outBuffer_.resize(out_->getMessageLength(&status_));
        // Each input marker gets the value 1, written as a 32-bit integer, and its null flag is
        // cleared. So both :empresa markers of the comandas statement select company 1; the
        // product statements have no markers and skip the loop.
        for (unsigned i = 0; i < in_->getCount(&status_); ++i) {
            *reinterpret_cast<ISC_LONG*>(&inBuffer_[in_->getOffset(&status_, i)]) = 1;
            *reinterpret_cast<short*>(&inBuffer_[in_->getNullOffset(&status_, i)]) = 0;
        }
    }

    // Each call opens the cursor in a fresh transaction and fetches every row into the one
    // outBuffer_. It builds a JSON array of objects keyed by column alias: two rows of columns A
    // and B give [{"A": 1, "B": "x"}, {"A": 2, "B": "y"}]. An empty result gives "[]".
    std::string Run() {
        ITransaction* tra = Begin();
        IResultSet* rs = statement_->openCursor(&status_, tra, in_, inBuffer_.data(), out_, 0);
        std::string json = "[";
        bool first = true;
        const unsigned count = out_->getCount(&status_);
        while (rs->fetchNext(&status_, outBuffer_.data()) == IStatus::RESULT_OK) {
            json += first ? "{" : ", {";
            first = false;
            for (unsigned i = 0; i < count; ++i) {
                if (i) json += ", ";
                json += "\"";
                json += out_->getAlias(&status_, i);
                json += "\": ";
                json += Field(tra, i);
            }
            json += "}";
        }
        json += "]";
        // The cursor closes before the commit. Field needs the transaction still open while it
        // reads blobs, which is why tra is passed down to it.
        rs->close(&status_);
        tra->commit(&status_);
        return json;
    }

private:
    // Read-only, read committed with record versions, and waiting on lock conflicts. The caller
    // commits the transaction it returns.
    ITransaction* Begin() {
        static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                            isc_tpb_rec_version, isc_tpb_wait};
        return attachment_->startTransaction(&status_, sizeof tpb, tpb);
    }

    // Reads column i of the row fetchNext just wrote into outBuffer_. A nonzero null indicator
    // gives a bare JSON null.
    std::string Field(ITransaction* tra, unsigned i) {
        const unsigned char* data = &outBuffer_[out_->getOffset(&status_, i)];
        if (*reinterpret_cast<const short*>(&outBuffer_[out_->getNullOffset(&status_, i)])) return "null";
        const int scale = out_->getScale(&status_, i);
        // Firebird sets the type's low bit on nullable columns; clearing it lets nullable and
        // non-null columns reach the same case.
        switch (out_->getType(&status_, i) & ~1u) {
            case SQL_VARYING: {
                // A VARYING value starts with a two-byte length and the text follows. A length of
                // 3 followed by ABC gives "ABC".
                const auto length = *reinterpret_cast<const unsigned short*>(data);
                return "\"" + std::string(reinterpret_cast<const char*>(data) + 2, length) + "\"";
            }
            case SQL_TEXT: {
                // CHAR values are padded with spaces to the declared length, so trailing spaces
                // are trimmed. The one-character status 'F' comes out as "F".
                std::string s(reinterpret_cast<const char*>(data), out_->getLength(&status_, i));
                while (!s.empty() && s.back() == ' ') s.pop_back();
                return "\"" + s + "\"";
            }
            case SQL_SHORT:
                return std::to_string(*reinterpret_cast<const short*>(data));
            case SQL_LONG:
                return std::to_string(*reinterpret_cast<const ISC_LONG*>(data));
            // Scaled 64-bit values (NUMERIC/DECIMAL) are divided by 10 once per scale digit and
            // printed with up to 15 significant digits. For example, 1250 at scale -2 gives 12.5.
            // Unscaled values are printed exactly.
            case SQL_INT64: {
                const auto v = *reinterpret_cast<const ISC_INT64*>(data);
                if (scale == 0) return std::to_string(v);
                double d = static_cast<double>(v);
                for (int k = 0; k < -scale; ++k) d /= 10;
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.15g", d);
                return buf;
            }
            case SQL_TIMESTAMP: {
                // The date counts days from 1858-11-17, and the time counts ten-thousandths of a
                // second. Date 15019 at time 36000000 gives 1 × 86400 + 3600 = 90000. Fractions of
                // a second are dropped by the integer division.
                const auto* ts = reinterpret_cast<const ISC_TIMESTAMP*>(data);
                // Days from 1858-11-17 to 1899-12-30: 15018.
                const long long seconds =
                    (static_cast<long long>(ts->timestamp_date) - 15018) * 86400 + ts->timestamp_time / 10000;
                return "\"" + std::to_string(seconds) + "\"";
            }
            // The column holds a blob id. The blob is opened in the row's transaction and read in
            // chunks of up to 32768 bytes. OK and SEGMENT both deliver bytes; any other result
            // ends the read. The raw bytes are Base64-encoded so binary content fits in a JSON
            // string.
            case SQL_BLOB: {
                ISC_QUAD id = *reinterpret_cast<const ISC_QUAD*>(data);
                IBlob* blob = attachment_->openBlob(&status_, tra, &id, 0, nullptr);
                std::string bytes;
                char segment[32768];
                unsigned length = 0;
                for (;;) {
                    const int result = blob->getSegment(&status_, sizeof segment, segment, &length);
                    if (result != IStatus::RESULT_OK && result != IStatus::RESULT_SEGMENT) break;
                    bytes.append(segment, length);
                }
                blob->close(&status_);
                return "\"" + sc::json::Base64(bytes) + "\"";
            }
            default:
                // Types not handled above come out as the string "?".
                return "\"?\"";
        }
    }

    // Passed to every Firebird call of this worker. Each thread has its own, because each Worker
    // is thread_local.
    ThrowStatusWrapper status_;
    IAttachment* attachment_ = nullptr;
    IStatement* statement_ = nullptr;
    IMessageMetadata* in_ = nullptr;
    IMessageMetadata* out_ = nullptr;
    // Sized from the metadata message lengths. outBuffer_ is overwritten by every fetch.
    std::vector<unsigned char> inBuffer_, outBuffer_;
};

}  // namespace

int main(int argc, char** argv) {
    // The sql mode also needs a DATABASE argument, so it requires at least four arguments.
    if (argc < 3 || (std::string(argv[2]) == "sql" && argc < 4)) {
        std::fprintf(stderr, "usage: %s PORT fixed | PORT sql DATABASE\n", argv[0]);
        return 2;
    }
    const bool sql = std::string(argv[2]) == "sql";
    if (sql) g_database = argv[3];
    // The optional fifth argument picks the statement. produtos1 appends ROWS 1 TO 20, which is
    // the first page of 20. An unknown name exits with status 2 and no message.
    if (sql && argc > 4) {
        const std::string statement = argv[4];
        if (statement == "produtos1")
            g_statement = std::string(kListarProduto) + "\nROWS 1 TO 20";
        else if (statement == "produtos0")
            g_statement = kListarProduto;
        else if (statement != "comandas")
            return 2;
    }
    // SIGINT and SIGTERM are blocked before the transport's threads exist, so those threads
    // inherit the mask. The signals then stay pending for sigwait below instead of ending the
    // process.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The product's transport with its default limits and threads, so the comparison stays fair, but for
    // the per-address cap (the load generator opens all its connections from one host); no
    // authentication, no pipeline, one warm attachment per thread.
    sc::http::TransportLimits limits;
    // Lifts the per-address cap to the overall connection cap.
    limits.maxConnectionsPerAddress = limits.maxConnections;
    sc::http::HttpTransport server(
        [sql](sc::http::Request&&) {
            sc::http::Reply reply;
            reply.contentType = "application/json; charset=utf-8";
            if (!sql) {
                reply.body = "{\"retorno\":\"OK\"}";
                return reply;
            }
            // Each transport thread lazily builds its own Worker, so no attachment or prepared
            // statement is ever shared between threads. If construction throws, the pointer stays
            // empty and the thread's next request tries again.
            thread_local std::unique_ptr<Worker> worker;
            try {
                if (!worker) worker = std::make_unique<Worker>();
                reply.body = worker->Run();
            } catch (const FbException& e) {
                char text[1024];
                Master()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
                reply.status = 500;
                reply.contentType = "text/plain";
                reply.body = text;
            }
            return reply;
        },
        {}, limits);
    // Listens on every interface. A non-empty string means failure. atoi yields 0 for a
    // non-numeric port.
    const std::string error = server.Listen("0.0.0.0", std::atoi(argv[1]));
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("listening on %s\n", argv[1]);
    std::fflush(stdout);
    int sig = 0;
    // main blocks here until SIGINT or SIGTERM arrives.
    sigwait(&signals, &sig);
    server.Stop();
    // Attachments are left to the process's end: worker threads own them.
    std::_Exit(0);
}
