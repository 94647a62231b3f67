/*
 * Builds the database JSON by loading each stored clinic ID into a fresh client object and writing
 * each one inside a single "clients" array.
 */
#include "config/ClientsDBJson.h"

#include "client/ClientJson.h"

namespace corvena {

std::string ClientsDatabaseJson(TcvcConfig& aConfig) {
    JsonWriter w;
    w.BeginObject().Key("clients").BeginArray();
    for (const std::string& id : aConfig.ClientIDs()) {
        TClientObject client(id);
        aConfig.LoadClient(client);
        WriteClientJson(w, client);
    }
    w.EndArray().EndObject();
    return w.Take();
}

} // namespace corvena
