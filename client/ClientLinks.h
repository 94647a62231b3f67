#pragma once
#include "client/cvcClient.h"

namespace corvena {

// The cross links of the clinic's tree: a patient's investigations and
// records, an investigation's records. Every link is also remembered on the
// linked object, so that destroying either side never leaves a dangling
// pointer and "add once" does not scan long lists.
struct TClientLinks {
    // After an investigation was read: into its patient's list when open or
    // closed, out of it when its State is 0.
    static void LinkInv(TInvObject& aInv);
    // After a record was read: into its investigation's list and, through it,
    // its patient's list.
    static void LinkRec(TRecObject& aRec);

    // Called by the destructors.
    static void ForgetRec(TRecObject& aRec);
    static void ForgetInv(TInvObject& aInv);
    static void ForgetPatient(TPatientObject& aPat);

    // Drops every link of the clinic at once (before clearing its lists).
    static void UnlinkAll(TClientObject& aClient);
};

} // namespace corvena
