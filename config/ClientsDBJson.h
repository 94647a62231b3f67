#pragma once
#include <string>

#include "config/cvcConfig.h"

namespace corvena {

// The whole local database as JSON: {"clients":[<clinic>...]} in file order,
// each clinic as WriteClientJson writes it (read through the client objects,
// so what is shown is what the client would load).
std::string ClientsDatabaseJson(TcvcConfig& aConfig);

} // namespace corvena
