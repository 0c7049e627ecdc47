// A station's results saved by the user ("Export..."), in one of two forms: JSON Lines (the records
// file's lines: the fields of watch --json's result lines) or CSV with the same fields.
#pragma once

#include <string>
#include <vector>

#include "update/AccessoryEngine.h"

namespace tarnwick {

// Each Ended event as its JSON line, each line ending with a line break.
std::string RecordsJsonLines(const std::vector<EngineEvent>& results);
// A header line (path,ok,code,message,time,from,to,seconds,blocks), then one line per result, the
// lines ending with CR LF; a field with a comma, a quote or a line break is quoted, its quotes
// doubled (RFC 4180). blocks: the differing blocks of a verify separated by spaces, empty
// otherwise.
std::string RecordsCsv(const std::vector<EngineEvent>& results);

}  // namespace tarnwick
