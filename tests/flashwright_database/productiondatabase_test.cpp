// The production database class against a real database server (tests/e2e/testdb.sh),
// the date fixed per test. Every "Database Problem" box is recorded; any box a test does
// not expect fails it.
#include "flashwright/productiondatabase.h"
#include "testdb.h"
#include "uikit_script.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

using corva::MacAddress;
using Strings = std::vector<std::string>;

constexpr const char* kTitle = "Database Problem";

// Fixture for the tests below: admin_ arranges and inspects the tables over its own connection
// while db_ is the object under test. Members are destroyed in reverse order, so db_ goes first,
// while the date its LocalNow callback reads and the outer box recorder still exist.
class ProductionDatabaseTest : public ::testing::Test {
protected:
    // The order matters. The skip comes before any connection is tried, the tables are emptied
    // before db_ opens, and the date is in place before initialize_db, because opening the
    // connection purges the serial number pool by that date. The fatal assertion keeps the test
    // body from running on a failed connection.
    void SetUp() override
    {
        if (!testdb::Available())
            GTEST_SKIP() << "runs under tests/e2e/testdb.sh";
        admin_.emplace();
        admin_->Clear();
        // The lambda reads today_ through this at the time of the call, so a test that assigns
        // today_ later moves the date for a connection already open.
        db_.LocalNow = [this] { return today_; };
        ASSERT_EQ(db_.initialize_db(testdb::ProgramSettings()), ProductionDatabase::DB_OK);
    }

    // The pool's rows as "mac|serial".
    Strings Pool() { return admin_->Rows("SELECT mac_address, serial_number FROM pool_mac ORDER BY mac_address"); }
    // A row comes back as "mac|part|serial|timestamp|port", with a missing value as the text NULL.
    // Sorting by address makes the result comparable with a fixed list.
    Strings Products()
    {
        return admin_->Rows("SELECT mac_address, generic_part_number, serial_number, timestamp, port FROM "
                            "products_mac ORDER BY mac_address");
    }
    Strings SerialPool()
    {
        // Sorted by record id, so the last element is the row with the highest id; the day and
        // year test relies on that through back().
        return admin_->Rows("SELECT unique_record_id, sn_yr, sn_day_of_year, sn_accession_number, serial_number "
                            "FROM pool_serial_number ORDER BY unique_record_id");
    }
    // Another connection can write every table at once: no lock was left behind.
    void ExpectNoLockLeft()
    {
        // The WHERE clauses match no row the tests insert, and the columns are set to themselves,
        // so the check changes no data. Each UPDATE still needs write access to its table, and the
        // three second timeout turns a table lock left by db_ into a failed statement instead of a
        // long wait.
        EXPECT_TRUE(admin_->Exec("SET SESSION lock_wait_timeout = 3; "
                                 "UPDATE pool_mac SET timestamp = timestamp WHERE mac_address = ''; "
                                 "UPDATE products_mac SET port = port WHERE mac_address = ''; "
                                 "UPDATE pool_serial_number SET sn_yr = sn_yr WHERE unique_record_id = 0"));
    }
    static void ExpectBox(const uitest::MessageBoxRecorder& boxes, const std::string& text)
    {
        // Asserts rather than expects, since the lines after it index the first box. A failure
        // here leaves this helper only; the calling test goes on.
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), text);
        EXPECT_EQ(boxes.Boxes()[0].title, QString::fromLatin1(kTitle));
        EXPECT_EQ(boxes.Boxes()[0].flags, uikit::MB_ICONERROR);
    }
    static MacAddress Mac(const char* text)
    {
        // Fatal assertions need a function returning void, so a text that does not parse is
        // recorded with EXPECT and the value is still returned.
        MacAddress mac{};
        EXPECT_TRUE(ProductionDatabase::ParseMacText(text, mac)) << text;
        return mac;
    }

    // A box no test step expects fails the test.
    uitest::MessageBoxRecorder strayBoxes_;
    // Day 348 of 2026 gives the serial number prefix 26348 that the expected values below use.
    std::tm today_ = testdb::LocalDay(2026, 348);  // 14 December 2026
    std::optional<testdb::Admin> admin_;
    ProductionDatabase db_;
};

TEST_F(ProductionDatabaseTest, TheLowestFreeAddressesAreReservedInOrder)
{
    // Inserted out of order and with one address in lower case, so that neither insertion order
    // nor letter case may decide which address comes first.
    admin_->AddFree({"00:1B:C5:00:00:05", "00:1B:C5:00:00:01", "00:1b:c5:00:00:03", "00:1B:C5:00:00:04"});
    // One address already belongs to a unit and one is reserved. Both must be passed over, which
    // leaves 01, 03, 04 and 05 as the free ones.
    admin_->Exec("INSERT INTO pool_mac VALUES ('00:1B:C5:00:00:00', '26001001', NULL), "
                 "('00:1B:C5:00:00:02', 'PENDING', NULL)");

    MacAddress one{};
    ASSERT_TRUE(db_.GetUnusedMacAddress(one));
    EXPECT_EQ(ProductionDatabase::MacText(one), "00:1B:C5:00:00:01");
    // The list starts with an unrelated address to show that the call appends to it and does not
    // replace what it holds.
    std::vector<MacAddress> series{Mac("AA:AA:AA:AA:AA:AA")};
    ASSERT_TRUE(db_.GetUnusedMacAddressSeries(2, series));
    ASSERT_EQ(series.size(), 3u) << "appended to what the list held";
    EXPECT_EQ(ProductionDatabase::MacText(series[1]), "00:1B:C5:00:00:03");
    EXPECT_EQ(ProductionDatabase::MacText(series[2]), "00:1B:C5:00:00:04");
    // The lower case row keeps its spelling and is still marked, although MacText writes upper
    // case. Its place between 02 and 04 also depends on the column comparing without regard to
    // case; a byte order would put it last.
    EXPECT_EQ(Pool(), (Strings{"00:1B:C5:00:00:00|26001001", "00:1B:C5:00:00:01|PENDING",
                               "00:1B:C5:00:00:02|PENDING", "00:1b:c5:00:00:03|PENDING",
                               "00:1B:C5:00:00:04|PENDING", "00:1B:C5:00:00:05|NULL"}));
    ExpectNoLockLeft();
}

TEST_F(ProductionDatabaseTest, AnEmptyPoolIsReportedWithTheOperationName)
{
    // The pool holds a row, but a reserved one, so for the purpose of handing out addresses it is
    // empty.
    admin_->Exec("INSERT INTO pool_mac VALUES ('00:1B:C5:00:00:02', 'PENDING', NULL)");
    {
        // This recorder lives in its own block so that the second call gets a fresh one; ExpectBox
        // requires exactly one box per recorder.
        uitest::MessageBoxRecorder boxes;
        boxes.Expect();
        MacAddress mac{};
        EXPECT_FALSE(db_.GetUnusedMacAddress(mac));
        ExpectBox(boxes, "GetUnusedMacAddress -  SQL query returned no results");
    }
    uitest::MessageBoxRecorder boxes;
    boxes.Expect();
    std::vector<MacAddress> macs;
    EXPECT_FALSE(db_.GetUnusedMacAddressSeries(3, macs));
    ExpectBox(boxes, "GetUnusedMacAddressSeries -  SQL query returned no results");
    EXPECT_TRUE(macs.empty());
    ExpectNoLockLeft();
}

// Unlike an empty pool, which is reported in a box, these requests are refused by the return value
// alone. With two addresses free, a request for three must not reserve the two it could get.
TEST_F(ProductionDatabaseTest, ASeriesLargerThanThePoolOrOutOfRangeReservesNothingSilently)
{
    admin_->AddFree({"00:1B:C5:00:00:01", "00:1B:C5:00:00:02"});
    uitest::MessageBoxRecorder boxes;  // none expected
    for (const int count : {3, 0, 9, -1}) {
        std::vector<MacAddress> macs;
        EXPECT_FALSE(db_.GetUnusedMacAddressSeries(count, macs)) << count;
        EXPECT_TRUE(macs.empty()) << count;
    }
    EXPECT_EQ(Pool(), (Strings{"00:1B:C5:00:00:01|NULL", "00:1B:C5:00:00:02|NULL"}));
    ExpectNoLockLeft();
}

TEST_F(ProductionDatabaseTest, PoolTextThatIsNotAnAddressIsReportedAndReservesNothing)
{
    // The box names the server, account, database, table and field, so that the bad row can be
    // found. The offending text follows directly after the last colon.
    const std::string where =
        "Server:127.0.0.1 User:product_update Database:product Table:pool_mac Field:mac_address MAC address:";
    const std::string length = "Invalid MAC address length should be 17 characters, " + where;
    const std::string form =
        "Invalid MAC address, should be six two-digit hexadecimal numbers separated by colons, " + where;
    struct Case {
        const char* text;
        // A reference to one of the two strings above, which outlive the array of cases.
        const std::string& prefix;
    };
    // Each sorts below the good address, so it is the first one the pool offers; a text of
    // 17 characters is told it is no address, the others that their length is wrong.
    const Case cases[] = {{"' OR 1=1 -- xxxxx", form},
                          {"00:1B:C5:00:00", length},
                          {"00:1B:C5:00:00:0G", form},
                          {"00-1B-C5-00-00-01", form},
                          {"00:1B:C5:00:00:011", length}};
    for (const auto& [text, prefix] : cases) {
        SCOPED_TRACE(text);
        admin_->Clear();
        // Only the leading quote is doubled for the SQL literal, which is enough because no other
        // case holds a quote: "' OR 1=1" is sent as "'' OR 1=1" and stored with one quote again.
        // The serial number is left NULL, so the row counts as free.
        admin_->Exec(std::string("INSERT INTO pool_mac (mac_address) VALUES ('") +
                     (text[0] == '\'' ? "''" + std::string(text + 1) : std::string(text)) + "')");
        admin_->AddFree({"00:1B:C5:00:00:20"});
        uitest::MessageBoxRecorder boxes;
        boxes.Expect();
        MacAddress mac{};
        EXPECT_FALSE(db_.GetUnusedMacAddress(mac));
        ExpectBox(boxes, prefix + text);
        // Zero covers both rows: the bad text is not marked as reserved, and the call does not
        // move on to the good address behind it.
        EXPECT_EQ(admin_->Rows("SELECT COUNT(*) FROM pool_mac WHERE serial_number IS NOT NULL"), Strings{"0"});
    }
    ExpectNoLockLeft();
}

// A zero byte in a pool text would end the quoted text early: the box would show the 17
// characters before it and blame the length. It is shown as \x00, with what follows.
TEST_F(ProductionDatabaseTest, APoolTextHoldingAZeroByteIsShownWithThatByteVisible)
{
    // The stored text has 19 characters: a well-formed address of 17, the zero byte and an x. It
    // is therefore refused for its length, although its beginning would parse.
    admin_->Exec("INSERT INTO pool_mac (mac_address) VALUES (CONCAT('00:1B:C5:00:00:01', CHAR(0), 'x'))");
    admin_->AddFree({"00:1B:C5:00:00:20"});
    uitest::MessageBoxRecorder boxes;
    boxes.Expect();
    MacAddress mac{};
    EXPECT_FALSE(db_.GetUnusedMacAddress(mac));
    ExpectBox(boxes, "Invalid MAC address length should be 17 characters, Server:127.0.0.1 User:product_update "
                     "Database:product Table:pool_mac Field:mac_address MAC address:00:1B:C5:00:00:01\\x00x");
    EXPECT_EQ(admin_->Rows("SELECT COUNT(*) FROM pool_mac WHERE serial_number IS NOT NULL"), Strings{"0"});
    ExpectNoLockLeft();
}

TEST_F(ProductionDatabaseTest, ASeriesIsRecordedForTheUnitWithItsPorts)
{
    admin_->AddFree({"00:1B:C5:00:00:01", "00:1B:C5:00:00:02", "00:1B:C5:00:00:03", "00:1B:C5:00:00:04"});
    std::vector<MacAddress> macs;
    ASSERT_TRUE(db_.GetUnusedMacAddressSeries(3, macs));
    // The series is reserved first and then recorded. Recording replaces PENDING with the serial
    // number in pool_mac and adds a row per address to products_mac, both stamped with the time
    // from LocalNow and not from the server's clock.
    ASSERT_TRUE(db_.PermanentlyAllocateMacSeries(macs, "26348001", "TARNHOLM"));
    EXPECT_EQ(admin_->Rows("SELECT mac_address, serial_number, timestamp FROM pool_mac ORDER BY mac_address"),
              (Strings{"00:1B:C5:00:00:01|26348001|2026-12-14 10:11:12",
                       "00:1B:C5:00:00:02|26348001|2026-12-14 10:11:12",
                       "00:1B:C5:00:00:03|26348001|2026-12-14 10:11:12", "00:1B:C5:00:00:04|NULL|NULL"}));
    // Ports count from 1 in the order of the list, so the first address reserved becomes port 1.
    EXPECT_EQ(Products(), (Strings{"00:1B:C5:00:00:01|TARNHOLM|26348001|2026-12-14 10:11:12|1",
                                   "00:1B:C5:00:00:02|TARNHOLM|26348001|2026-12-14 10:11:12|2",
                                   "00:1B:C5:00:00:03|TARNHOLM|26348001|2026-12-14 10:11:12|3"}));

    // One address for a single-port unit: no port.
    MacAddress mac{};
    // Three of the four addresses are taken, so this call gets the one ending in 04.
    ASSERT_TRUE(db_.GetUnusedMacAddress(mac));
    ASSERT_TRUE(db_.PermanentlyAllocateMacAddress(mac, "26348002", "WYBK"));
    EXPECT_EQ(admin_->Rows("SELECT generic_part_number, serial_number, port FROM products_mac WHERE mac_address = "
                           "'00:1B:C5:00:00:04'"),
              Strings{"WYBK|26348002|NULL"});
    // An empty series records nothing and succeeds.
    EXPECT_TRUE(db_.PermanentlyAllocateMacSeries({}, "26348003", "TARNHOLM"));
    // Three rows from the series and one from the single address; the empty series added none.
    EXPECT_EQ(Products().size(), 4u);
    ExpectNoLockLeft();
}

TEST_F(ProductionDatabaseTest, AUnitAlreadyFinalizedGetsTheDuplicateTextAndNothingIsAllocated)
{
    struct Case {
        const char* name;
        // In the first case the serial number is taken under an address outside the series. In the
        // second the address is taken under another serial number, and it is the second of the
        // three, so a row already written for the first address would show up as a change in
        // Products().
        const char* productRow;  // already in the finished products
        std::string text;
    };
    const Case cases[] = {
        {"serial number", "('00:1B:C5:00:09:99', 'TARNHOLM', '26348001', '2026-12-13 09:00:00', 1)",
         "A finalized device already exists in the product database with serial number 26348001.  Contact "
         "administrator."},
        {"MAC address", "('00:1B:C5:00:00:02', 'TARNHOLM', '26300001', '2026-10-27 09:00:00', 2)",
         "A finalized device already exists in the product database with MAC address 00:1B:C5:00:00:02.  Contact "
         "administrator."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        admin_->Clear();
        // The rows are set to PENDING directly, which stands for the reservation step that
        // normally comes before recording.
        admin_->Exec("INSERT INTO pool_mac (mac_address, serial_number) VALUES ('00:1B:C5:00:00:01', 'PENDING'), "
                     "('00:1B:C5:00:00:02', 'PENDING'), ('00:1B:C5:00:00:03', 'PENDING')");
        admin_->Exec(std::string("INSERT INTO products_mac VALUES ") + c.productRow);
        const Strings productsBefore = Products();
        const std::vector<MacAddress> macs{Mac("00:1B:C5:00:00:01"), Mac("00:1B:C5:00:00:02"),
                                           Mac("00:1B:C5:00:00:03")};
        {
            uitest::MessageBoxRecorder boxes;
            boxes.Expect();
            EXPECT_FALSE(db_.PermanentlyAllocateMacSeries(macs, "26348001", "TARNHOLM"));
            ExpectBox(boxes, c.text);
        }
        EXPECT_EQ(Products(), productsBefore);
        EXPECT_EQ(admin_->Rows("SELECT COUNT(*) FROM pool_mac WHERE serial_number = 'PENDING'"), Strings{"3"})
            << "reservations stay as they were";
    }
    ExpectNoLockLeft();
}

// A serial number is two digits of year, three of day and three of count: 26, 348 and 001 give
// 26348001. Record ids move on in blocks of a thousand per day: above 12345 the next block starts
// at 13000, so the day's first id is 13001 and its second 13002.
TEST_F(ProductionDatabaseTest, SerialNumbersOfADayStartAboveTheHighestIdAndCountUp)
{
    // A row of yesterday that no purge has removed yet holds the highest id.
    admin_->Exec("INSERT INTO pool_serial_number VALUES (12345, '26', '347', '007', '26347007')");
    uint32_t serial = 0;
    ASSERT_TRUE(db_.GetNextAvailableSerialNumber(serial));
    EXPECT_EQ(serial, 26348001u);
    ASSERT_TRUE(db_.GetNextAvailableSerialNumber(serial));
    EXPECT_EQ(serial, 26348002u);
    EXPECT_EQ(SerialPool(), (Strings{"12345|26|347|007|26347007", "13001|26|348|001|26348001",
                                     "13002|26|348|002|26348002"}));

    // Another year: the year counts as part of the day.
    today_ = testdb::LocalDay(2027, 5);
    // Day 5 is padded to 005, and the count restarts at 001. The highest id is now 13002, so the
    // new block gives 14001.
    ASSERT_TRUE(db_.GetNextAvailableSerialNumber(serial));
    EXPECT_EQ(serial, 27005001u);
    EXPECT_EQ(SerialPool().back(), "14001|27|005|001|27005001");
    ExpectNoLockLeft();
}

TEST_F(ProductionDatabaseTest, TheDays999thSerialIsTheLastAndTheNextIsRefusedNotRepeated)
{
    // Rows 002 to 997 are absent on purpose: the next number follows the highest one, 998, and the
    // gap is not filled.
    admin_->Exec("INSERT INTO pool_serial_number VALUES (13001, '26', '348', '001', '26348001'), "
                 "(13998, '26', '348', '998', '26348998')");
    uint32_t serial = 0;
    ASSERT_TRUE(db_.GetNextAvailableSerialNumber(serial));
    EXPECT_EQ(serial, 26348999u);
    // Tried twice to show that a refusal changes nothing that would let the next attempt through.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        uitest::MessageBoxRecorder boxes;
        boxes.Expect();
        // Cleared so that the check after the call shows that a refused request leaves the
        // caller's variable alone.
        serial = 0;
        EXPECT_FALSE(db_.GetNextAvailableSerialNumber(serial));
        EXPECT_EQ(serial, 0u);
        ExpectBox(boxes,
                  "All 999 serial numbers of today (26348) have been handed out.  No further serial number can be "
                  "allocated today.  Contact administrator.");
    }
    // The two rows inserted above and the one for 999; the refused attempts added none.
    EXPECT_EQ(admin_->Rows("SELECT COUNT(*) FROM pool_serial_number WHERE serial_number LIKE '26348%'"),
              Strings{"3"});
    ExpectNoLockLeft();
}

// An id the pool cannot use (no room for the day's block below the largest signed 64-bit
// number) is named as too large, not as no number; no serial number is handed out.
TEST_F(ProductionDatabaseTest, ARecordIdTooLargeToUseIsNamedAsTooLarge)
{
    // The next id would end in 775001, the number the box names. Its thousand block would begin at
    // 9223372036854776000, past the largest signed 64-bit value, 9223372036854775807.
    admin_->Exec("INSERT INTO pool_serial_number VALUES (9223372036854775000, '26', '347', '007', '26347007')");
    uitest::MessageBoxRecorder boxes;
    boxes.Expect();
    uint32_t serial = 0;
    EXPECT_FALSE(db_.GetNextAvailableSerialNumber(serial));
    EXPECT_EQ(serial, 0u);
    ExpectBox(boxes, "GetNextAvailableSerialNumber - the serial number table holds a record id too large to be used "
                     "(9223372036854775001).  No serial number was allocated.  Contact administrator.");
    EXPECT_EQ(admin_->Rows("SELECT COUNT(*) FROM pool_serial_number WHERE serial_number LIKE '26348%'"),
              Strings{"0"});
    ExpectNoLockLeft();
}

// The purge goes by the day number and not by the year: with today as day 001, the row of year 25
// with day 001 stays beside the two of today, while days 002, 364, 365 and 366 go.
TEST_F(ProductionDatabaseTest, ThePurgeOnTheFirstOfJanuaryKeepsOnlyDayOne)
{
    admin_->Exec("INSERT INTO pool_serial_number VALUES (1001, '26', '365', '001', '26365001'), "
                 "(2001, '27', '001', '001', '27001001'), (2002, '27', '001', '002', '27001002'), "
                 "(3001, '25', '001', '001', '25001001'), (4001, '27', '002', '001', '27002001'), "
                 "(5001, '24', '366', '001', '24366001')");
    today_ = testdb::LocalDay(2027, 1);
    ASSERT_TRUE(db_.PurgeSerialNumberTable());
    EXPECT_EQ(admin_->Rows("SELECT unique_record_id FROM pool_serial_number ORDER BY unique_record_id"),
              (Strings{"2001", "2002", "3001"}));

    // Opening the connection purges too.
    admin_->Exec("INSERT INTO pool_serial_number VALUES (6001, '26', '364', '001', '26364001')");
    ProductionDatabase other;
    // Set before initialize_db, since the purge made while opening already needs the date.
    other.LocalNow = [this] { return today_; };
    ASSERT_EQ(other.initialize_db(testdb::ProgramSettings()), ProductionDatabase::DB_OK);
    // The three rows kept by the first purge remain, and the one just added for day 364 is gone.
    EXPECT_EQ(admin_->Rows("SELECT COUNT(*) FROM pool_serial_number"), Strings{"3"});
    ExpectNoLockLeft();
}

TEST_F(ProductionDatabaseTest, AFailedConnectionIsReportedWithoutThePassword)
{
    struct Case {
        const char* name;
        // Applied to a copy of the working settings, so each case differs from a good connection
        // in one value.
        std::function<void(ProductionDatabaseSettings&)> change;
        std::string text;
    };
    const std::string wrong = "Wr0ng-Secret-77";
    const Case cases[] = {
        {"wrong password", [&](ProductionDatabaseSettings& s) { s.password = wrong; },
         "Failed to connect to database, Server: 127.0.0.1 User: product_update Database: product MySQL error: "
         "Access denied for user 'product_update'@'127.0.0.1' (using password: YES)"},
        {"no server set", [](ProductionDatabaseSettings& s) { s.server.clear(); },
         "Failed to connect to database, Server:  User: product_update Database: product MySQL error: no database "
         "server address is set"},
        {"unknown database", [](ProductionDatabaseSettings& s) { s.database = "nothere"; },
         "Failed to connect to database, Server: 127.0.0.1 User: product_update Database: nothere MySQL error: "
         "Access denied for user 'product_update'@'127.0.0.1' to database 'nothere'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductionDatabaseSettings settings = testdb::ProgramSettings();
        c.change(settings);
        ProductionDatabase db;
        uitest::MessageBoxRecorder boxes;
        boxes.Expect();
        EXPECT_EQ(db.initialize_db(settings), ProductionDatabase::DB_CONNECT_FAILED);
        ExpectBox(boxes, c.text);
        // Both passwords are looked for: the wrong one sent in the first case, and the real one
        // that the other two cases leave in the settings.
        EXPECT_FALSE(boxes.Boxes()[0].text.contains(QString::fromStdString(wrong)));
        EXPECT_FALSE(boxes.Boxes()[0].text.contains(QString::fromLatin1(testdb::Env("QV_DB_PASSWORD"))));
    }
}

TEST_F(ProductionDatabaseTest, ALostConnectionShowsUpAsAFailedStatementAndLosesNothing)
{
    admin_->AddFree({"00:1B:C5:00:00:01"});
    admin_->Exec("INSERT INTO pool_serial_number VALUES (13001, '26', '348', '001', '26348001')");
    // Ends the server side of db_'s connection without db_ being told, so the loss comes to light
    // with its next statement. The list is read in full before the first KILL.
    for (const std::string& id :
         admin_->Rows("SELECT id FROM information_schema.PROCESSLIST WHERE user = 'product_update'"))
        admin_->Exec("KILL " + id);
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect();
        MacAddress mac{};
        EXPECT_FALSE(db_.GetUnusedMacAddress(mac));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        // Taking the table lock is the first statement to fail, so nothing has been reserved yet.
        // The text is compared up to "20" because the client library may report a lost connection
        // as 2006 or 2013.
        EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(QStringLiteral("lock_tables -  SQL query failed(1, 20")))
            << boxes.Boxes()[0].text.toStdString();
    }
    {
        // A second operation fails as well, with one box of its own: the object does not reconnect
        // by itself.
        uitest::MessageBoxRecorder boxes;
        boxes.Expect();
        uint32_t serial = 0;
        EXPECT_FALSE(db_.GetNextAvailableSerialNumber(serial));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
    }
    EXPECT_EQ(Pool(), Strings{"00:1B:C5:00:00:01|NULL"});
    EXPECT_EQ(SerialPool().size(), 1u);
}

TEST_F(ProductionDatabaseTest, TwoStationsAtOnceNeverGetTheSameAddressOrSerialNumber)
{
    constexpr int kUnits = 25;
    Strings macs;
    // Seventeen characters of address and the terminating zero.
    char text[18];
    // Two stations times 25 units times 3 addresses make 150, exactly as many as will be used. A
    // reservation lost along the way would leave a station short and fail the test.
    for (int i = 0; i < kUnits * 3 * 2; ++i) {
        std::snprintf(text, sizeof text, "00:1B:C5:00:%02X:%02X", i / 256, i % 256);
        macs.push_back(text);
    }
    admin_->AddFree(macs);

    // What one thread collected. Each thread writes to its own Station, and the test reads them
    // after both joins, so no lock is needed here.
    struct Station {
        std::vector<MacAddress> macs;
        std::vector<uint32_t> serials;
        bool ok = true;
    };
    Station stations[2];
    auto run = [this](Station& s) {
        // Each station opens its own connection inside its thread, as two separate programs would,
        // so that the database has to keep them apart.
        ProductionDatabase db;
        db.LocalNow = [this] { return today_; };
        if (db.initialize_db(testdb::ProgramSettings()) != ProductionDatabase::DB_OK) {
            s.ok = false;
            return;
        }
        for (int unit = 0; unit < kUnits && s.ok; ++unit) {
            uint32_t serial = 0;
            std::vector<MacAddress> got;
            // The steps run in the order of a real unit and stop at the first failure, which also
            // ends the loop through s.ok.
            s.ok = db.GetNextAvailableSerialNumber(serial) && db.GetUnusedMacAddressSeries(3, got) &&
                   db.PermanentlyAllocateMacSeries(got, std::to_string(serial), "TARNHOLM");
            s.serials.push_back(serial);
            s.macs.insert(s.macs.end(), got.begin(), got.end());
        }
    };
    uitest::MessageBoxRecorder boxes;  // none expected
    std::thread a(run, std::ref(stations[0])), b(run, std::ref(stations[1]));
    a.join();
    b.join();
    // Success is judged here on the test's own thread; the threads just leave their result in ok.
    ASSERT_TRUE(stations[0].ok && stations[1].ok);
    std::set<uint32_t> serials;
    std::set<MacAddress> all;
    for (const Station& s : stations) {
        serials.insert(s.serials.begin(), s.serials.end());
        all.insert(s.macs.begin(), s.macs.end());
    }
    // A set drops repeats, so a number or address handed out twice would make it smaller than the
    // 50 serial numbers or 150 addresses expected.
    EXPECT_EQ(serials.size(), static_cast<size_t>(2 * kUnits));
    EXPECT_EQ(all.size(), static_cast<size_t>(2 * kUnits * 3));
    EXPECT_EQ(*serials.begin(), 26348001u);
    // With 50 different values from 26348001 to 26348050, the numbers also have no gap.
    EXPECT_EQ(*serials.rbegin(), 26348000u + 2 * kUnits);
    EXPECT_EQ(admin_->Rows("SELECT COUNT(*) FROM products_mac"), Strings{std::to_string(2 * kUnits * 3)});
}

}  // namespace
