#include "trawlmark/shell/stringtable.h"

#include <map>

namespace {

const std::map<unsigned, const char*>& Table()
{
    static const std::map<unsigned, const char*> table = {
        {IDS_SOCKETS_INIT_FAILED, "Windows sockets initialization failed."},
    };
    return table;
}

}  // namespace

bool LoadProgramString(unsigned number, QString& text)
{
    const auto it = Table().find(number);
    if (it == Table().end())
        return false;
    text = QString::fromLatin1(it->second);
    return true;
}
