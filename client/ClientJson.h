#pragma once
#include "client/cvcClient.h"
#include "util/JsonWriter.h"

namespace corvena {

// The clinic as a JSON object: its attributes under their XML names, then
// "Regs", "Staff", "Pats", "Invs", "Recs", each {"LastUpdate": ..., "items":
// [...]}. Numbers are JSON numbers; RegNo, RecNo and InvID the texts the
// objects keep; date-times "YYYY-MM-DDTHH:MM:SS", or null when 0 (unknown).
void WriteClientJson(JsonWriter& aOut, const TClientObject& aClient);

} // namespace corvena
