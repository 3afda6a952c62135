// The custom colour file in the program's own folder (kept apart from the reader so that
// the fuzz target builds the reader without the program's switches).
#include "trawlmark/displays/customcolors.h"
#include "trawlmark/shell/trawlmarkswitches.h"

int LoadCustomColors(CustomColorList& list) { return LoadCustomColors(list, AppDataFolder); }

int SaveCustomColors(const CustomColorList& list) { return SaveCustomColors(list, AppDataFolder); }

std::string CustomColorsPath() { return CustomColorsPath(AppDataFolder); }
