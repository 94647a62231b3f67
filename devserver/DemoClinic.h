#pragma once
#include "devserver/ClinicStore.h"

namespace corvena::devserver {

// The demo clinic's sign-in. Known to every developer: it guards nothing
// but generated data, and the server refuses to seed a database that has a
// clinic already.
inline constexpr const char* kDemoLogin = "demo";
inline constexpr const char* kDemoPassword = "demo";

struct DemoSummary {
    int64_t ClinicId = 0;
    int Records = 0;
};

// Seeds an empty database with the demo clinic: two staff members, three
// recorders (one awaiting confirmation), eight patients, open and closed
// investigations and about forty records whose recordings are synthesised
// on first download. Dates are placed in the weeks before aNow.
DemoSummary SeedDemoClinic(ClinicStore& aStore, TDateTime aNow);

} // namespace corvena::devserver
