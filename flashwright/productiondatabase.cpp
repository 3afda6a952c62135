#include "flashwright/productiondatabase.h"

#include "corvalink/debuglog.h"
#include "flashwright/productionrows.h"
#include "flashwright/regconfigtzkupdate.h"
#include "uikit/messagebox.h"
#include "corvalink/printable.h"
#include "uikit/uiwait.h"

#include <errmsg.h>
#include <mysql.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// A connection that stops answering shows up as a failed statement instead of a window
// that waits for ever.
constexpr unsigned kConnectTimeoutS = 10;
constexpr int kMaxSeries = 8;
constexpr const char* kConnectionCharset = "latin1";
using production::kResultBufferSize;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text;
    StringFormatV(text, format, args);
    va_end(args);
    return text;
}

std::tm SystemLocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// A statement value: text or integer.
struct SqlValue {
    bool isInteger = false;
    long long integer = 0;
    std::string text;
};
SqlValue Text(std::string text)
{
    SqlValue v;
    v.text = std::move(text);
    return v;
}
SqlValue Integer(long long value)
{
    SqlValue v;
    v.isInteger = true;
    v.integer = value;
    return v;
}

ProductionDatabaseOpener g_opener;

constexpr const char* kNoConnectionText = "no connection to the database";

// A failed statement's report. The client's own return codes include -1, shown as such.
void ReportStatementFailed(const char* operation, int rc, unsigned error, const char* text)
{
    ProductionDatabase::ReportDatabaseProblem("%s - %s SQL query failed(%d, %u) (%s)", operation, "", rc, error,
                                              text);
}

// Errors of a connection that is gone: the server did not answer within the time-out,
// closed the connection, or was never reached.
bool IsLostConnection(unsigned error)
{
    return error == CR_SERVER_GONE_ERROR || error == CR_SERVER_LOST || error == CR_CONNECTION_ERROR ||
           error == CR_CONN_HOST_ERROR;
}

}  // namespace

// One statement run for one operation: the connection, the operation's name (used in
// reports), whether an empty result is reported, the statement, its result rows (every
// column as text, NULL as no value), the return code, error number and error text of the
// server. Its failures are reported as they happen.
class ProductionDatabase::SqlQuery {
public:
    using Row = production::DbRow;

    SqlQuery(ProductionDatabase* database, const char* operation, bool reportEmpty, std::string statement)
        : m_database(database), m_connection(database->m_connection), m_operation(operation),
          m_reportEmpty(reportEmpty), m_statement(std::move(statement))
    {
    }
    ~SqlQuery()
    {
        if (m_stmt)
            mysql_stmt_close(m_stmt);
    }
    SqlQuery(const SqlQuery&) = delete;
    SqlQuery& operator=(const SqlQuery&) = delete;

    // Runs the statement with `values` bound to its placeholders, in order. With
    // `resultColumns` > 0 the result set is fetched whole into Rows(). False (reported)
    // when the statement fails, its result cannot be fetched, or an empty result is to be
    // reported.
    bool Run(const std::vector<SqlValue>& values, unsigned resultColumns = 0)
    {
        if (!m_connection)
            return StatementFailed(1, CR_SERVER_GONE_ERROR, kNoConnectionText);
        m_stmt = mysql_stmt_init(m_connection);
        if (!m_stmt)
            return StatementFailed(1, mysql_errno(m_connection), mysql_error(m_connection));
        ++m_database->m_statements;
        if (mysql_stmt_prepare(m_stmt, m_statement.data(), m_statement.size()) != 0)
            return StatementFailedHere(1);

        std::vector<MYSQL_BIND> params(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            MYSQL_BIND& b = params[i];
            std::memset(&b, 0, sizeof b);
            if (values[i].isInteger) {
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = const_cast<long long*>(&values[i].integer);
            } else {
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = const_cast<char*>(values[i].text.data());
                b.buffer_length = values[i].text.size();
            }
        }
        if (!params.empty() && mysql_stmt_bind_param(m_stmt, params.data()) != 0)
            return StatementFailedHere(1);
        if (const int rc = mysql_stmt_execute(m_stmt); rc != 0)
            return StatementFailedHere(rc);
        AffectedRows = mysql_stmt_affected_rows(m_stmt);
        if (resultColumns == 0)
            return true;

        if (mysql_stmt_store_result(m_stmt) != 0)
            return StoreFailed();
        std::vector<MYSQL_BIND> out(resultColumns);
        std::vector<std::array<char, kResultBufferSize>> buffers(resultColumns);
        std::vector<unsigned long> lengths(resultColumns);
        std::vector<my_bool> nulls(resultColumns);
        for (unsigned i = 0; i < resultColumns; ++i) {
            MYSQL_BIND& b = out[i];
            std::memset(&b, 0, sizeof b);
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = buffers[i].data();
            b.buffer_length = kResultBufferSize;
            b.length = &lengths[i];
            b.is_null = &nulls[i];
        }
        if (mysql_stmt_bind_result(m_stmt, out.data()) != 0)
            return StoreFailed();
        for (;;) {
            const int rc = mysql_stmt_fetch(m_stmt);
            if (rc == MYSQL_NO_DATA)
                break;
            if (rc == 1)
                return StoreFailed();
            Row row(resultColumns);
            for (unsigned i = 0; i < resultColumns; ++i)
                row[i] = production::FetchedValue(buffers[i].data(), lengths[i], nulls[i], kResultBufferSize);
            Rows.push_back(std::move(row));
        }
        if (Rows.empty() && m_reportEmpty) {
            ReportDatabaseProblem("%s - %s SQL query returned no results", m_operation, "");
            return false;
        }
        return true;
    }

    std::vector<Row> Rows;
    unsigned long long AffectedRows = 0;
    int ReturnCode = 0;
    unsigned ErrorNumber = 0;
    std::string ErrorText;

private:
    bool StatementFailedHere(int rc)
    {
        return StatementFailed(rc, mysql_stmt_errno(m_stmt), mysql_stmt_error(m_stmt));
    }
    bool StatementFailed(int rc, unsigned error, const char* text)
    {
        ReturnCode = rc;
        ErrorNumber = error;
        ErrorText = text ? text : "";
        m_database->NoteError(ErrorNumber);
        ReportStatementFailed(m_operation, ReturnCode, ErrorNumber, ErrorText.c_str());
        return false;
    }
    bool StoreFailed()
    {
        ReturnCode = 0;
        ErrorNumber = mysql_stmt_errno(m_stmt);
        ErrorText = mysql_stmt_error(m_stmt);
        m_database->NoteError(ErrorNumber);
        ReportDatabaseProblem("%s - %s SQL store result failed(%d, %u) (%s)", m_operation, "", ReturnCode,
                              ErrorNumber, ErrorText.c_str());
        return false;
    }

    ProductionDatabase* m_database;
    st_mysql* m_connection;
    const char* m_operation;
    bool m_reportEmpty;
    std::string m_statement;
    MYSQL_STMT* m_stmt = nullptr;
};

// ---------------------------------------------------------------------------------

ProductionDatabase::ProductionDatabase() : LocalNow(SystemLocalNow) {}

ProductionDatabase::~ProductionDatabase()
{
    Close();
}

void ProductionDatabase::Close()
{
    if (m_connection) {
        mysql_close(m_connection);
        m_connection = nullptr;
    }
}

std::tm ProductionDatabase::Now() const
{
    return LocalNow ? LocalNow() : SystemLocalNow();
}

namespace {
// Where the reports of a call made off the window's thread are kept until it ends.
thread_local std::vector<std::string>* t_heldReports = nullptr;

void ShowDatabaseProblem(const std::string& text)
{
    // The settings' texts and what the server sends are Latin-1, as the connection is.
    uikit::MessageBox(nullptr, QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())),
                      QString::fromLatin1(ProductionDatabase::kProblemTitle), uikit::MB_OK | uikit::MB_ICONERROR);
}
}  // namespace

void ProductionDatabase::ReportDatabaseProblem(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text;
    StringFormatV(text, format, args);
    va_end(args);
    if (t_heldReports)
        t_heldReports->push_back(std::move(text));
    else
        ShowDatabaseProblem(text);
}

std::string ProductionDatabase::DbTimestampNow() const
{
    const std::tm t = Now();
    return Format("%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec);
}

std::string ProductionDatabase::MacText(const corva::MacAddress& mac)
{
    return production::MacText(mac);
}

bool ProductionDatabase::ParseMacText(const std::string& text, corva::MacAddress& mac)
{
    return production::ParseMacText(text, mac);
}

void ProductionDatabase::ReportBadMacText(const std::string& text) const
{
    // A text of the right length that is still no address is told as such: the length
    // message would send the reader looking for a character that is not missing.
    const char* format =
        text.size() != 17
            ? "Invalid MAC address length should be 17 characters, Server:%s User:%s Database:%s Table:%s Field:%s "
              "MAC address:%s"
            : "Invalid MAC address, should be six two-digit hexadecimal numbers separated by colons, Server:%s "
              "User:%s Database:%s Table:%s Field:%s MAC address:%s";
    // A zero byte or another control character is shown, not left to end the text early
    // (the box would show the 17 characters before it and blame the length).
    ReportDatabaseProblem(format, m_settings.server.c_str(), m_settings.account.c_str(), m_settings.database.c_str(),
                          kMacPoolTable, kMacColumn, corva::Printable(text).c_str());
}

bool ProductionDatabase::ConstantStatement(const char* operation, const std::string& statement)
{
    // Statements without values (locks, rollback) go as plain text.
    if (!m_connection) {
        NoteError(CR_SERVER_GONE_ERROR);
        ReportStatementFailed(operation, 1, CR_SERVER_GONE_ERROR, kNoConnectionText);
        return false;
    }
    ++m_statements;
    const int rc = mysql_real_query(m_connection, statement.data(), statement.size());
    if (rc != 0) {
        NoteError(mysql_errno(m_connection));
        ReportStatementFailed(operation, rc, mysql_errno(m_connection), mysql_error(m_connection));
        return false;
    }
    return true;
}

bool ProductionDatabase::Ping()
{
    if (!m_connection || m_lost)
        return false;
    if (mysql_ping(m_connection) == 0)
        return true;
    Debug_Printf("The production database connection no longer stands (%u, %s).", mysql_errno(m_connection),
                 mysql_error(m_connection));
    m_lost = true;
    return false;
}

void ProductionDatabase::NoteError(unsigned error)
{
    if (IsLostConnection(error))
        m_lost = true;
}

// ---------------------------------------------------------------------------------

int ProductionDatabase::initialize_db(const ProductionDatabaseSettings& settings)
{
    Close();
    m_lost = false;
    m_settings = settings;
    m_connection = mysql_init(nullptr);
    if (!m_connection) {
        ReportDatabaseProblem("Failed initializing database, Server:%s User:%s Database:%s", m_settings.server.c_str(),
                              m_settings.account.c_str(), m_settings.database.c_str());
        return DB_INIT_FAILED;
    }
    if (m_settings.compression)
        mysql_options(m_connection, MYSQL_OPT_COMPRESS, nullptr);
    // The program's texts are Latin-1 (the "Database" dialog takes nothing else): the
    // account, the database name, the password and every value go to the server as such,
    // and its answers and error texts come back so.
    mysql_options(m_connection, MYSQL_SET_CHARSET_NAME, kConnectionCharset);
    mysql_options(m_connection, MYSQL_OPT_CONNECT_TIMEOUT, &kConnectTimeoutS);
    mysql_options(m_connection, MYSQL_OPT_READ_TIMEOUT, &m_settings.readWriteTimeoutS);
    mysql_options(m_connection, MYSQL_OPT_WRITE_TIMEOUT, &m_settings.readWriteTimeoutS);
    // Without a server address the client would fall back to a local socket: a server
    // nobody configured.
    const bool connected =
        !m_settings.server.empty() &&
        mysql_real_connect(m_connection, m_settings.server.c_str(), m_settings.account.c_str(),
                           m_settings.password.c_str(), m_settings.database.c_str(), m_settings.port, nullptr, 0);
    OPENSSL_cleanse(m_settings.password.data(), m_settings.password.size());
    m_settings.password.clear();
    if (!connected) {
        ReportDatabaseProblem(
            "Failed to connect to database, Server: %s User: %s Database: %s MySQL error: %s", m_settings.server.c_str(),
            m_settings.account.c_str(), m_settings.database.c_str(),
            m_settings.server.empty() ? "no database server address is set" : mysql_error(m_connection));
        m_lost = true;  // the next call tries again
        return DB_CONNECT_FAILED;
    }
    ConstantStatement("initialize_db", "rollback");
    PurgeSerialNumberTable();
    return DB_OK;
}

bool ProductionDatabase::lock_tables(const char* table)
{
    return ConstantStatement("lock_tables", std::string("LOCK TABLES ") + table + " WRITE");
}

bool ProductionDatabase::unlock_tables()
{
    // Once a statement found the connection gone, its failure was shown and the server let
    // go of the session's locks with the session: the unlock is no second failure to show.
    if (m_lost) {
        Debug_Printf("unlock_tables - not sent: the connection to the production database was lost");
        return false;
    }
    return ConstantStatement("unlock_tables", "UNLOCK TABLES");
}

// ---------------------------------------------------------------------------------
// MAC addresses

bool ProductionDatabase::WithTableLocked(const char* table, const std::function<bool()>& body)
{
    if (!lock_tables(table))
        return false;
    const bool ok = body();
    unlock_tables();
    return ok;
}

bool ProductionDatabase::ReserveFreeAddresses(const char* operation, int count, std::vector<corva::MacAddress>& macs)
{
    m_reservation = {};
    const bool reserved = WithTableLocked(kMacPoolTable, [&] {
        SqlQuery select(this, operation, true,
                        Format("SELECT %s FROM %s WHERE %s IS NULL ORDER BY %s LIMIT ?", kMacColumn, kMacPoolTable,
                               kSerialColumn, kMacColumn));
        const bool selected = select.Run({Integer(count)}, 1);
        if (selected || select.ErrorNumber == 0) {
            // An empty answer (reported) or too few rows: the pool is short.
            if (!selected || select.Rows.size() != static_cast<size_t>(count)) {
                m_reservation.kind = ReservationTrouble::PoolShort;
                return false;
            }
        }
        if (!selected)
            return false;
        for (const SqlQuery::Row& row : select.Rows) {
            const std::string text = row[0].value_or(std::string());
            corva::MacAddress mac{};
            if (!ParseMacText(text, mac)) {
                ReportBadMacText(text);
                return false;
            }
            SqlQuery reserve(this, operation, false,
                             Format("UPDATE %s SET %s = 'PENDING' WHERE %s = ?", kMacPoolTable, kSerialColumn,
                                    kMacColumn));
            if (!reserve.Run({Text(text)})) {
                m_reservation.underWay = true;
                m_reservation.address = mac;
                return false;
            }
            macs.push_back(mac);
        }
        return true;
    });
    if (!reserved && m_reservation.kind == ReservationTrouble::None)
        m_reservation.kind = m_lost ? ReservationTrouble::NoAnswer : ReservationTrouble::Refused;
    return reserved;
}

bool ProductionDatabase::GetUnusedMacAddress(corva::MacAddress& mac)
{
    std::vector<corva::MacAddress> macs;
    if (!ReserveFreeAddresses("GetUnusedMacAddress", 1, macs))
        return false;
    mac = macs.front();
    return true;
}

bool ProductionDatabase::GetUnusedMacAddressSeries(int count, std::vector<corva::MacAddress>& macs)
{
    if (count < 1 || count > kMaxSeries)
        return false;
    return ReserveFreeAddresses("GetUnusedMacAddressSeries", count, macs);
}

bool ProductionDatabase::CheckForDuplicate(const char* operation, const char* column, const std::string& value,
                                           const char* text)
{
    SqlQuery select(this, operation, false,
                    Format("SELECT %s FROM %s WHERE %s = ? LIMIT 1", column, kProductsTable, column));
    if (!WithTableLocked(kProductsTable, [&] { return select.Run({Text(value)}, 1); }))
        return false;
    if (!select.Rows.empty()) {
        ReportDatabaseProblem(text, value.c_str());
        return false;
    }
    return true;
}

bool ProductionDatabase::CheckForDuplicateMacAddress(const corva::MacAddress& mac)
{
    return CheckForDuplicate(
        "CheckForDuplicateMacAddress", kMacColumn, MacText(mac),
        "A finalized device already exists in the product database with MAC address %s.  Contact administrator.");
}

bool ProductionDatabase::CheckForDuplicateSerialNumber(const std::string& serialNumberText)
{
    return CheckForDuplicate(
        "CheckForDuplicateSerialNumber", kSerialColumn, serialNumberText,
        "A finalized device already exists in the product database with serial number %s.  Contact administrator.");
}

bool ProductionDatabase::SetPoolRow(const char* operation, const corva::MacAddress& mac,
                                    const std::string& serialNumberText, const std::string& timestamp)
{
    SqlQuery update(this, operation, false,
                    Format("UPDATE %s SET %s = ?, %s = ? WHERE %s = ?", kMacPoolTable, kSerialColumn,
                           kTimestampColumn, kMacColumn));
    return update.Run({Text(serialNumberText), Text(timestamp), Text(MacText(mac))});
}

bool ProductionDatabase::RecordProductRow(const char* operation, const corva::MacAddress& mac,
                                          const std::string& serialNumberText, const std::string& partNumber,
                                          const std::string& timestamp, int port)
{
    if (port == 0) {
        SqlQuery insert(this, operation, false,
                        Format("INSERT INTO %s (%s, %s, %s, %s) VALUES (?, ?, ?, ?)", kProductsTable, kMacColumn,
                               kPartNumberColumn, kSerialColumn, kTimestampColumn));
        return insert.Run({Text(MacText(mac)), Text(partNumber), Text(serialNumberText), Text(timestamp)});
    }
    SqlQuery insert(this, operation, false,
                    Format("INSERT INTO %s (%s, %s, %s, %s, %s) VALUES (?, ?, ?, ?, ?)", kProductsTable, kMacColumn,
                           kPartNumberColumn, kSerialColumn, kTimestampColumn, kPortColumn));
    return insert.Run(
        {Text(MacText(mac)), Text(partNumber), Text(serialNumberText), Text(timestamp), Integer(port)});
}

bool ProductionDatabase::PermanentlyAllocateMacAddress(const corva::MacAddress& mac,
                                                       const std::string& serialNumberText,
                                                       const std::string& partNumber)
{
    static constexpr const char* kName = "PermanentlyAllocateMacAddress";
    if (!CheckForDuplicateMacAddress(mac) || !CheckForDuplicateSerialNumber(serialNumberText))
        return false;
    const std::string timestamp = DbTimestampNow();
    // The pool's lock replaces the products' lock (a lock statement first ends the
    // connection's earlier locks, also when it fails).
    if (!lock_tables(kProductsTable))
        return false;
    return WithTableLocked(kMacPoolTable, [&] { return SetPoolRow(kName, mac, serialNumberText, timestamp); }) &&
           RecordProductRow(kName, mac, serialNumberText, partNumber, timestamp, 0);
}

bool ProductionDatabase::PermanentlyAllocateMacSeries(const std::vector<corva::MacAddress>& macs,
                                                      const std::string& serialNumberText,
                                                      const std::string& partNumber)
{
    static constexpr const char* kName = "PermanentlyAllocateMacSeries";
    for (const corva::MacAddress& mac : macs)
        if (!CheckForDuplicateMacAddress(mac))
            return false;
    if (!CheckForDuplicateSerialNumber(serialNumberText))
        return false;
    const std::string timestamp = DbTimestampNow();
    // Each pool lock below replaces this one.
    if (!lock_tables(kProductsTable))
        return false;
    int port = 1;
    for (const corva::MacAddress& mac : macs) {
        if (!WithTableLocked(kMacPoolTable, [&] { return SetPoolRow(kName, mac, serialNumberText, timestamp); }) ||
            !RecordProductRow(kName, mac, serialNumberText, partNumber, timestamp, port))
            return false;
        ++port;
    }
    if (macs.empty())
        unlock_tables();  // no pool lock has replaced the products' lock
    return true;
}

// ---------------------------------------------------------------------------------
// Serial numbers

bool ProductionDatabase::PurgeSerialNumberTable()
{
    const std::tm t = Now();
    SqlQuery purge(this, "PurgeSerialNumberTable", false,
                   Format("DELETE FROM %s WHERE %s <> ?", kSerialPoolTable, kDayColumn));
    return WithTableLocked(kSerialPoolTable, [&] { return purge.Run({Text(Format("%03d", t.tm_yday + 1))}); });
}

bool ProductionDatabase::GetNextAvailableSerialNumber(uint32_t& serialNumber)
{
    static constexpr const char* kName = "GetNextAvailableSerialNumber";
    m_serialUnderWay.reset();
    const std::tm t = Now();
    const int yy = (t.tm_year + 1900) % 100;
    const int ddd = t.tm_yday + 1;
    const std::string year = Format("%02d", yy), day = Format("%03d", ddd);
    return WithTableLocked(kSerialPoolTable, [&] {
        SqlQuery insert(this, kName, false,
                        Format("INSERT INTO %s (%s, %s, %s) VALUES (?, ?, '1')", kSerialPoolTable, kYearColumn,
                               kDayColumn, kSerialColumn));
        if (!insert.Run({Text(year), Text(day)}))
            return false;
        SqlQuery select(this, kName, true,
                        Format("SELECT %s FROM %s WHERE %s = ? AND %s = ? ORDER BY %s DESC", kRecordIdColumn,
                               kSerialPoolTable, kYearColumn, kDayColumn, kRecordIdColumn));
        if (!select.Run({Text(year), Text(day)}, 1))
            return false;
        const production::NextSerial next = production::NextSerialFromIds(select.Rows);
        switch (next.outcome) {
        case production::NextSerial::Taken:
            break;
        case production::NextSerial::DayExhausted:
            ReportDatabaseProblem(kDayExhaustedText, yy, ddd);
            return false;
        case production::NextSerial::BadId:
            ReportDatabaseProblem(kBadRecordIdText, kName, corva::Printable(next.badText).c_str());
            return false;
        case production::NextSerial::IdTooLarge:
            ReportDatabaseProblem(kLargeRecordIdText, kName, next.badText.c_str());
            return false;
        case production::NextSerial::NoRows:
            return false;  // already reported by the select
        }
        if (next.purgeNeeded)
            ReportDatabaseProblem("%s", kPurgeNeededText);
        const unsigned long long id = next.id, highest = next.highest;
        const std::string serialText = production::SerialText(yy, ddd, next.accession);
        const std::string accessionText = serialText.substr(year.size() + day.size());
        SqlQuery update(this, kName, false,
                        Format("UPDATE %s SET %s = ?, %s = ?, %s = ? WHERE %s = ?", kSerialPoolTable, kSerialColumn,
                               kAccessionColumn, kRecordIdColumn, kRecordIdColumn));
        if (!update.Run({Text(serialText), Text(accessionText), Integer(static_cast<long long>(id)),
                         Integer(static_cast<long long>(highest))})) {
            // Without an answer the statement may still be done: the server takes the
            // serial number once it finishes, and the failure must name it.
            if (m_lost)
                m_serialUnderWay = static_cast<uint32_t>(std::stoul(serialText));
            return false;
        }
        serialNumber = static_cast<uint32_t>(std::stoul(serialText));
        return true;
    });
}

// ---------------------------------------------------------------------------------
// Calls off the window's thread

BackgroundProductionDatabase::BackgroundProductionDatabase(std::function<ProductionDatabaseSettings()> settings)
    : m_settings(std::move(settings)), m_database(std::make_unique<ProductionDatabase>())
{
}

BackgroundProductionDatabase::~BackgroundProductionDatabase()
{
    // Calls still running end with the connection's time-outs at the latest.
    if (m_calls.joinable())
        m_calls.join();
}

bool BackgroundProductionDatabase::Connect(ProductionDatabase& db)
{
    ProductionDatabaseSettings settings = m_settings ? m_settings() : ProductionDatabaseSettings{};
    const int result = db.initialize_db(settings);
    OPENSSL_cleanse(settings.password.data(), settings.password.size());
    return result == ProductionDatabase::DB_OK;
}

bool BackgroundProductionDatabase::RunHere(const std::function<bool(ProductionDatabase&)>& call,
                                           std::vector<std::string>& reports)
{
    t_heldReports = &reports;
    const size_t reportsBefore = reports.size();
    ProductionDatabase& db = *m_database;
    // A connection that a statement found lost, or that the server closed while the
    // station was idle (the ping finds it), is opened again before the call's first
    // statement, so that one lost connection does not fail every later run.
    if (db.IsOpen() && !db.ConnectionLost())
        db.Ping();
    bool result = false;
    if (!db.ConnectionLost() || Reconnect(db)) {
        db.BeginCall();
        result = call(db);
        if (!result && db.ConnectionLost() && db.StatementsSent() == 1) {
            // The connection went between the ping and the call's first statement (a lock,
            // which changes nothing): the call goes once more, on a new connection, and
            // the failure of the first try is no failure of the call.
            reports.resize(reportsBefore);
            if (Reconnect(db)) {
                db.BeginCall();
                result = call(db);
            }
        }
    }
    t_heldReports = nullptr;
    return result;
}

bool BackgroundProductionDatabase::Reconnect(ProductionDatabase& db)
{
    Debug_Printf("The production database connection was lost; connecting again.");
    return Connect(db);
}

bool BackgroundProductionDatabase::Open()
{
    return Run([this](ProductionDatabase& db) { return Connect(db); });
}

namespace {
// Set on the thread that runs a machine's calls: they go straight to the connection.
thread_local bool t_onCallsThread = false;
}  // namespace

void BackgroundProductionDatabase::BeginCalls(std::function<void()> calls)
{
    if (m_calls.joinable())
        m_calls.join();  // calls of an earlier run nobody asked after (its machine is gone)
    m_callsReports.clear();
    m_callsDone = false;
    m_callsRunning = true;
    m_callsNoted = false;
    m_callsStarted = std::chrono::steady_clock::now();
    m_calls = std::thread([this, calls = std::move(calls)] {
        mysql_thread_init();
        t_onCallsThread = true;
        calls();
        t_onCallsThread = false;
        mysql_thread_end();
        m_callsDone = true;
    });
    // A quick answer leaves the window as it is.
    for (int i = 0; i < kQuickCallMs && !m_callsDone.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!m_callsDone.load()) {
        m_callsWaiting = true;
        if (Waiting)
            Waiting(true);
    }
}

bool BackgroundProductionDatabase::CallsEnded()
{
    if (!m_callsRunning)
        return true;
    if (!m_callsDone.load()) {
        if (!m_callsNoted && std::chrono::steady_clock::now() - m_callsStarted >= std::chrono::milliseconds(kSlowCallMs)) {
            m_callsNoted = true;
            if (SlowCall)
                SlowCall();
        }
        return false;
    }
    m_calls.join();
    m_callsRunning = false;
    if (m_callsWaiting) {
        m_callsWaiting = false;
        if (Waiting)
            Waiting(false);
    }
    const std::vector<std::string> reports = std::move(m_callsReports);
    m_callsReports.clear();
    for (const std::string& text : reports)
        ShowDatabaseProblem(text);
    return true;
}

bool BackgroundProductionDatabase::Run(const std::function<bool(ProductionDatabase&)>& call)
{
    if (t_onCallsThread)
        return RunHere(call, m_callsReports);
    std::vector<std::string> reports;
    std::atomic<bool> done{false};
    bool result = false;
    // One call at a time: the window's thread waits here until the connection is free
    // again, so the connection is never used by two threads at once.
    std::thread worker([&] {
        mysql_thread_init();
        result = RunHere(call, reports);
        mysql_thread_end();
        done = true;
    });
    // A quick call leaves the window as it is; a longer one lets the person's input go on,
    // and the window refuses what would end or change the run (Waiting).
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kQuickCallMs && !done.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool waited = !done.load();
    if (waited && Waiting)
        Waiting(true);
    bool noted = false;
    while (!uikit::UiWaitFor(std::chrono::milliseconds(100), [&] { return done.load(); },
                             std::chrono::milliseconds(10), uikit::Input::Delivered)) {
        if (!noted && std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(kSlowCallMs)) {
            noted = true;
            if (SlowCall)
                SlowCall();
        }
    }
    worker.join();
    if (waited && Waiting)
        Waiting(false);
    for (const std::string& text : reports)
        ShowDatabaseProblem(text);
    return result;
}

bool BackgroundProductionDatabase::GetNextAvailableSerialNumber(uint32_t& serialNumber)
{
    return Run([&](ProductionDatabase& db) { return db.GetNextAvailableSerialNumber(serialNumber); });
}

bool BackgroundProductionDatabase::GetUnusedMacAddress(corva::MacAddress& mac)
{
    return Run([&](ProductionDatabase& db) { return db.GetUnusedMacAddress(mac); });
}

bool BackgroundProductionDatabase::GetUnusedMacAddressSeries(int count, std::vector<corva::MacAddress>& macs)
{
    return Run([&](ProductionDatabase& db) { return db.GetUnusedMacAddressSeries(count, macs); });
}

bool BackgroundProductionDatabase::PermanentlyAllocateMacAddress(const corva::MacAddress& mac,
                                                                 const std::string& serialNumberText,
                                                                 const std::string& partNumber)
{
    return Run([&](ProductionDatabase& db) { return db.PermanentlyAllocateMacAddress(mac, serialNumberText, partNumber); });
}

bool BackgroundProductionDatabase::PermanentlyAllocateMacSeries(const std::vector<corva::MacAddress>& macs,
                                                                const std::string& serialNumberText,
                                                                const std::string& partNumber)
{
    return Run([&](ProductionDatabase& db) { return db.PermanentlyAllocateMacSeries(macs, serialNumberText, partNumber); });
}

// ---------------------------------------------------------------------------------

ProductionDatabaseOpener SetProductionDatabaseOpener(ProductionDatabaseOpener opener)
{
    return std::exchange(g_opener, std::move(opener));
}

ProductionDatabaseSettings ConfiguredDatabaseSettings()
{
    ProductionDatabaseSettings settings;
    if (const CRegConfigTZKUpdate* config = CRegConfigTZKUpdate::Instance()) {
        settings.server = config->strDatabaseServer;
        settings.port = config->intDatabasePort;
        settings.account = config->strDatabaseAccount;
        settings.password = config->strDatabasePassword;
        settings.database = config->strDatabaseName;
    }
    return settings;
}

std::unique_ptr<UpdateIdentityDatabase> OpenProductionDatabase(const std::function<void(bool)>& connecting)
{
    if (g_opener)
        return g_opener();
    auto database = std::make_unique<BackgroundProductionDatabase>(ConfiguredDatabaseSettings);
    database->Waiting = connecting;
    const bool opened = database->Open();
    database->Waiting = nullptr;
    if (!opened)
        return nullptr;
    return database;
}
