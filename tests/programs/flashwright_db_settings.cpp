// Test tool: stores the connection settings of the test production database (the QV_DB_*
// variables of tests/e2e/testdb.sh) in Flashwright's settings of the current user, the
// password protected as the program keeps it, so that a test can start the program itself
// in production mode. Exit status 0 when the settings were stored, 2 outside testdb.sh.
#include "flashwright/regconfigtzkupdate.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

const char* Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!*Env("QV_DB_PORT")) {
        std::fprintf(stderr, "runs under tests/e2e/testdb.sh (QV_DB_PORT is not set)\n");
        return 2;
    }
    CRegConfigTZKUpdate settings;
    settings.strDatabaseServer = Env("QV_DB_HOST");
    settings.intDatabasePort = static_cast<uint32_t>(std::atoi(Env("QV_DB_PORT")));
    settings.strDatabaseAccount = Env("QV_DB_ACCOUNT");
    settings.strDatabasePassword = Env("QV_DB_PASSWORD");
    settings.strDatabaseName = Env("QV_DB_NAME");
    return 0;  // saved when `settings` ends
}
