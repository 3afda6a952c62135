// The private production database of a test run (tests/e2e/testdb.sh): its settings for
// the program's account, and an administrator's connection for the fixtures (empty and
// fill the tables, read back what the program left).
#pragma once

#include "flashwright/productiondatabase.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace testdb {

inline const char* Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Whether the test runs under testdb.sh.
inline bool Available()
{
    return *Env("QV_DB_PORT") != '\0';
}

// The settings of the program's account.
inline ProductionDatabaseSettings ProgramSettings()
{
    ProductionDatabaseSettings s;
    s.server = Env("QV_DB_HOST");
    s.port = static_cast<uint32_t>(std::atoi(Env("QV_DB_PORT")));
    s.account = Env("QV_DB_ACCOUNT");
    s.password = Env("QV_DB_PASSWORD");
    s.database = Env("QV_DB_NAME");
    return s;
}

// A local time of `year`, day of year `yday` (1-366), 10:11:12.
inline std::tm LocalDay(int year, int yday)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = 0;
    t.tm_mday = yday;
    t.tm_hour = 10;
    t.tm_min = 11;
    t.tm_sec = 12;
    std::mktime(&t);  // normalises month, day of month and day of year
    return t;
}

// The administrator's connection. Statements here are the fixtures' own constants.
class Admin {
public:
    Admin()
    {
        m_db = mysql_init(nullptr);
        if (!mysql_real_connect(m_db, Env("QV_DB_HOST"), Env("QV_DB_ADMIN"), Env("QV_DB_ADMIN_PASSWORD"),
                                Env("QV_DB_NAME"), static_cast<unsigned>(std::atoi(Env("QV_DB_PORT"))), nullptr,
                                CLIENT_MULTI_STATEMENTS))
            ADD_FAILURE() << "admin connection: " << mysql_error(m_db);
    }
    ~Admin() { mysql_close(m_db); }
    Admin(const Admin&) = delete;
    Admin& operator=(const Admin&) = delete;

    // Runs statements (several, separated by ';'); false with a test failure on an error.
    bool Exec(const std::string& sql)
    {
        if (mysql_query(m_db, sql.c_str()) != 0) {
            ADD_FAILURE() << sql << ": " << mysql_error(m_db);
            return false;
        }
        do {
            if (MYSQL_RES* r = mysql_store_result(m_db))
                mysql_free_result(r);
        } while (mysql_next_result(m_db) == 0);
        return true;
    }

    // The rows of one query, each column as text ("NULL" for NULL), joined by '|'.
    std::vector<std::string> Rows(const std::string& sql)
    {
        std::vector<std::string> rows;
        if (mysql_query(m_db, sql.c_str()) != 0) {
            ADD_FAILURE() << sql << ": " << mysql_error(m_db);
            return rows;
        }
        MYSQL_RES* r = mysql_store_result(m_db);
        if (!r)
            return rows;
        const unsigned n = mysql_num_fields(r);
        while (MYSQL_ROW row = mysql_fetch_row(r)) {
            std::string line;
            for (unsigned i = 0; i < n; ++i)
                line += (i ? "|" : "") + std::string(row[i] ? row[i] : "NULL");
            rows.push_back(line);
        }
        mysql_free_result(r);
        return rows;
    }

    // Empties the three tables (the record ids start again at 1).
    void Clear() { Exec("DELETE FROM pool_mac; DELETE FROM products_mac; TRUNCATE TABLE pool_serial_number"); }

    // Free pool rows, one per MAC text.
    void AddFree(const std::vector<std::string>& macs)
    {
        for (const std::string& mac : macs)
            Exec("INSERT INTO pool_mac (mac_address) VALUES ('" + mac + "')");
    }

    // How many connections the server has accepted so far.
    long Connections()
    {
        const auto rows = Rows("SHOW GLOBAL STATUS LIKE 'Connections'");
        return rows.empty() ? -1 : std::atol(rows[0].substr(rows[0].find('|') + 1).c_str());
    }

private:
    MYSQL* m_db = nullptr;
};

}  // namespace testdb
