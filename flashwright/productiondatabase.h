// The production database: where units get their network identity and serial number.
//
// Three tables: a pool of the MAC addresses the maker owns (serial number NULL while an
// address is free, 'PENDING' once reserved, the unit's serial number once allocated), the
// finished products (one row per MAC address built into a unit, with its port), and the
// day's serial numbers (one row per number handed out today, keyed by a record id the
// server gives on insert). Serial numbers are YYDDDNNN: the local year's last two digits,
// the day of the year and the day's accession number 001-999.
//
// One connection, opened by the production dialog (not with -engineering) and used by one
// thread at a time (the dialog's calls run off its thread: BackgroundProductionDatabase).
// Every operation answers true on success and reports its own failures in a "Database
// Problem" box before answering false. Values always enter
// statements as bound parameters; the table and column names are this object's own
// constants. The connection's character set is Latin-1, as the program's texts are (the
// account and database name as the "Database" dialog takes them, and the reports). Operations that read and then change a pool hold a write lock on that table
// for the whole read-and-change, so that stations sharing the database never hand out the
// same address or number; every operation that locks also unlocks, also after a failure.
// What an operation did before a failure stays (a reservation stays 'PENDING': the device
// may already carry the address).
#pragma once

#include "flashwright/updatemachine_first.h"
#include "flashwright/updatemachine_trh.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct st_mysql;

// Where the database is and who logs in. The password comes from the protected settings
// and is never shown or logged.
struct ProductionDatabaseSettings {
    std::string server;                       // host name or IPv4 address; none by default
    uint32_t port = 3306;
    std::string account = "product_update";
    std::string password;
    std::string database = "product";
    bool compression = true;
    // Seconds a statement waits for the server's answer before it fails; the connection
    // is then gone, and the next call connects again.
    unsigned readWriteTimeoutS = 30;
};

// The settings the program's configuration names (the "Database" dialog's).
ProductionDatabaseSettings ConfiguredDatabaseSettings();

class ProductionDatabase : public UpdateIdentityDatabase, public FirstIdentityDatabase {
public:
    // Table and column names.
    static constexpr const char* kMacPoolTable = "pool_mac";
    static constexpr const char* kProductsTable = "products_mac";
    static constexpr const char* kSerialPoolTable = "pool_serial_number";
    static constexpr const char* kMacColumn = "mac_address";
    static constexpr const char* kSerialColumn = "serial_number";
    static constexpr const char* kPartNumberColumn = "generic_part_number";
    static constexpr const char* kTimestampColumn = "timestamp";
    static constexpr const char* kPortColumn = "port";
    static constexpr const char* kYearColumn = "sn_yr";
    static constexpr const char* kDayColumn = "sn_day_of_year";
    static constexpr const char* kAccessionColumn = "sn_accession_number";
    static constexpr const char* kRecordIdColumn = "unique_record_id";

    static constexpr const char* kProblemTitle = "Database Problem";
    static constexpr const char* kPurgeNeededText = "The serial number database needs to be purged.  Contact administrator.";
    static constexpr const char* kDayExhaustedText =
        "All 999 serial numbers of today (%02d%03d) have been handed out.  No further serial number can be "
        "allocated today.  Contact administrator.";
    static constexpr const char* kBadRecordIdText =
        "%s - the serial number table holds a record id that is not a number (%s).  No serial number was "
        "allocated.  Contact administrator.";
    static constexpr const char* kLargeRecordIdText =
        "%s - the serial number table holds a record id too large to be used (%s).  No serial number was "
        "allocated.  Contact administrator.";
    // The production dialog's message when the connection cannot be opened.
    static constexpr const char* kConnectFailedText = "Unable to connect to Quorvane, Inc. production database.";
    static constexpr const char* kConnectFailedTitle = "Database Error";
    // Follows the failure text: how the operator points the program at the right database.
    static constexpr const char* kChooseDatabaseText =
        "To connect to another database, or to correct the server, port, account, database name or password, "
        "start Flashwright again with -database.";

    // initialize_db results.
    enum : int { DB_OK = 0, DB_CONNECT_FAILED = -1, DB_INIT_FAILED = -2 };

    ProductionDatabase();
    // Closes the connection when it is open.
    ~ProductionDatabase() override;
    ProductionDatabase(const ProductionDatabase&) = delete;
    ProductionDatabase& operator=(const ProductionDatabase&) = delete;

    // The local time the operations use (serial numbers, purge, time stamps); tests fix it.
    std::function<std::tm()> LocalNow;

    // Opens the connection (protocol compression on), rolls back what an earlier session
    // may have left open and purges the serial-number pool of other days.
    int initialize_db(const ProductionDatabaseSettings& settings);
    bool IsOpen() const { return m_connection != nullptr; }
    void Close();
    // Whether a statement found the connection lost (the server did not answer within
    // the time-out, or went away): nothing more goes through it.
    bool ConnectionLost() const { return m_lost; }
    // Asks the server whether the connection still stands (the server may have closed it
    // while the station was idle: its idle time-out, a restart, a killed session). False,
    // shown to nobody, when it does not: the connection counts as lost.
    bool Ping();
    // Counts the statements sent from here on, so that a caller can tell a call whose
    // first statement already failed (it changed nothing) from one that got further.
    void BeginCall() { m_statements = 0; }
    unsigned StatementsSent() const { return m_statements; }

    bool GetUnusedMacAddress(corva::MacAddress& mac) override;
    bool GetUnusedMacAddressSeries(int count, std::vector<corva::MacAddress>& macs) override;
    bool CheckForDuplicateMacAddress(const corva::MacAddress& mac);
    bool CheckForDuplicateSerialNumber(const std::string& serialNumberText);
    bool PermanentlyAllocateMacAddress(const corva::MacAddress& mac, const std::string& serialNumberText,
                                       const std::string& partNumber) override;
    bool PermanentlyAllocateMacSeries(const std::vector<corva::MacAddress>& macs,
                                      const std::string& serialNumberText, const std::string& partNumber) override;
    bool PurgeSerialNumberTable();
    bool GetNextAvailableSerialNumber(uint32_t& serialNumber) override;
    ReservationTrouble LastReservationTrouble() const override { return m_reservation; }
    std::optional<uint32_t> LastSerialUnderWay() const override { return m_serialUnderWay; }

    // Locks `table` for writing (ending the connection's earlier locks); `table` must be
    // one of the table names above. unlock_tables ends all of the connection's locks; on a
    // connection found lost it sends nothing and shows nothing (the server ended its locks).
    bool lock_tables(const char* table);
    bool unlock_tables();

    // Shows the formatted text in a "Database Problem" box with the error icon and no
    // owner window.
    static void ReportDatabaseProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // "YYYY-MM-DD hh:mm:ss" of LocalNow.
    std::string DbTimestampNow() const;
    // Six bytes as "XX:XX:XX:XX:XX:XX" (upper case).
    static std::string MacText(const corva::MacAddress& mac);
    // The pool's text of an address: six two-digit hexadecimal numbers joined by colons;
    // false for anything else.
    static bool ParseMacText(const std::string& text, corva::MacAddress& mac);

private:
    class SqlQuery;
    // Runs `body` with `table` locked for writing, then unlocks whatever it gave.
    bool WithTableLocked(const char* table, const std::function<bool()>& body);
    bool ReserveFreeAddresses(const char* operation, int count, std::vector<corva::MacAddress>& macs);
    bool CheckForDuplicate(const char* operation, const char* column, const std::string& value, const char* text);
    bool RecordProductRow(const char* operation, const corva::MacAddress& mac, const std::string& serialNumberText,
                          const std::string& partNumber, const std::string& timestamp, int port);
    bool SetPoolRow(const char* operation, const corva::MacAddress& mac, const std::string& serialNumberText,
                    const std::string& timestamp);
    bool ConstantStatement(const char* operation, const std::string& statement);
    void ReportBadMacText(const std::string& text) const;
    std::tm Now() const;

    // Notes a failed statement's error: a lost connection is remembered.
    void NoteError(unsigned error);

    ProductionDatabaseSettings m_settings;
    st_mysql* m_connection = nullptr;
    bool m_lost = false;
    unsigned m_statements = 0;
    ReservationTrouble m_reservation;
    std::optional<uint32_t> m_serialUnderWay;
};

// The production database as the production dialog uses it: every call runs on a thread
// of its own, so a server that stops answering never freezes the window (each statement
// still ends with the connection's read time-out). The machines' calls (BeginCalls) leave
// the window's thread free at once and are looked after by the machine's steps; the
// opening call waits with the window's timers and painting running. One call at a time,
// so the connection is used by one thread at a time. The "Database Problem" boxes of a
// call are shown on the window's thread when the call has ended, in the order they arose.
// The person's input is handled during a wait (a server that does not answer may keep
// the run waiting up to the time-out): the window is told when a wait begins and ends
// (Waiting), and must answer at once every control that would end or change the run.
// A call after one that lost the connection, or whose connection the server closed (a
// ping finds it), connects again first.
class BackgroundProductionDatabase final : public UpdateIdentityDatabase, public FirstIdentityDatabase {
public:
    // A call still running after this long is told to SlowCall (once a call).
    static constexpr int kSlowCallMs = 2000;
    // A call that ends within this long keeps the window as it was (no Waiting).
    static constexpr int kQuickCallMs = 20;

    // `settings` is asked for the settings each time the connection is opened.
    explicit BackgroundProductionDatabase(std::function<ProductionDatabaseSettings()> settings);
    ~BackgroundProductionDatabase() override;

    // Opens the connection; false when it failed (reported).
    bool Open();
    bool IsOpen() const { return m_database->IsOpen(); }

    bool GetNextAvailableSerialNumber(uint32_t& serialNumber) override;
    bool GetUnusedMacAddress(corva::MacAddress& mac) override;
    bool GetUnusedMacAddressSeries(int count, std::vector<corva::MacAddress>& macs) override;
    bool PermanentlyAllocateMacAddress(const corva::MacAddress& mac, const std::string& serialNumberText,
                                       const std::string& partNumber) override;
    bool PermanentlyAllocateMacSeries(const std::vector<corva::MacAddress>& macs, const std::string& serialNumberText,
                                      const std::string& partNumber) override;

    ReservationTrouble LastReservationTrouble() const override { return m_database->LastReservationTrouble(); }
    std::optional<uint32_t> LastSerialUnderWay() const override { return m_database->LastSerialUnderWay(); }

    // The machines' calls: `calls` runs on a thread of its own, its calls of this database
    // go straight to the connection, and the window's thread goes on at once (a call that
    // ends within kQuickCallMs keeps the window as it was). CallsEnded, asked by the
    // machine's steps, tells SlowCall once the calls take long, and when they have ended
    // ends the wait and shows their reports.
    void BeginCalls(std::function<void()> calls) override;
    bool CallsEnded() override;

    // What the window does when a call keeps it waiting (the production dialog says so in
    // its activity list).
    std::function<void()> SlowCall;
    // Told true when the window starts waiting for a call with the person's input going
    // on, false when the call has ended (before its reports are shown).
    std::function<void(bool waiting)> Waiting;

private:
    bool Run(const std::function<bool(ProductionDatabase&)>& call);
    // On the call's thread: opens the connection with the settings asked for now.
    bool Connect(ProductionDatabase& db);
    bool Reconnect(ProductionDatabase& db);
    // On the call's thread: runs `call` (connecting again first when the connection is
    // gone; a call whose first statement found it gone goes once more), its reports held
    // in `reports`.
    bool RunHere(const std::function<bool(ProductionDatabase&)>& call, std::vector<std::string>& reports);

    std::function<ProductionDatabaseSettings()> m_settings;
    std::unique_ptr<ProductionDatabase> m_database;
    // The calls begun by BeginCalls.
    std::thread m_calls;
    std::atomic<bool> m_callsDone{false};
    bool m_callsRunning = false;
    bool m_callsWaiting = false;
    bool m_callsNoted = false;
    std::chrono::steady_clock::time_point m_callsStarted;
    std::vector<std::string> m_callsReports;
};

// How the production dialog gets its database: by default a ProductionDatabase opened
// with the program's settings (null when opening failed, already reported); tests put a
// fake in its place. Returns the previous opener; an empty one restores the default.
using ProductionDatabaseOpener = std::function<std::unique_ptr<UpdateIdentityDatabase>()>;
ProductionDatabaseOpener SetProductionDatabaseOpener(ProductionDatabaseOpener opener);
// `connecting` is told true when the connection keeps the caller waiting and false when
// it is made or failed.
std::unique_ptr<UpdateIdentityDatabase> OpenProductionDatabase(const std::function<void(bool)>& connecting = {});
