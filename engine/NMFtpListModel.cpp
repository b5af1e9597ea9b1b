/*
 * Prepares the object that receives a directory listing and converts file names between the
 * server's bytes and shown text. PrepareListModel picks the list type from the listing format or,
 * failing that, from the server's system, and keeps the object while the format stays the same.
 * TypedName also draws on that list when it chooses a character set.
 */
#include "engine/NMFtp.h"

#include <array>
#include <utility>

namespace {

// Searched in this order: "VMS" must be found before "VM".
constexpr std::array<std::pair<const char*, int>, 8> SystemWords{{
    {"UNIX", NMOS_UNIX},
    {"NETWARE", NMOS_NETWARE},
    {"DOS", NMOS_DOS},
    {"VMS", NMOS_VMS},
    {"MVS", NMOS_MVS},
    {"VM", NMOS_VM},
    {"MACOS", NMOS_MACOS},
    {"OS/400", NMOS_OS400},
}};

// Table order decides, not the position in the reply, and case matters. "215 UNIX Type: L8" gives
// NMOS_UNIX; a reply without any of the words gives NMOS_OTHER.
int VendorFromSystemReply(const std::string& reply) {
    for (const auto& [word, vendor] : SystemWords) {
        if (reply.find(word) != std::string::npos)
            return vendor;
    }
    return NMOS_OTHER;
}

bool HasListModel(int vendor) {
    switch (vendor) {
    case NMOS_UNIX:
    case NMOS_DOS:
    case NMOS_VM:
    case NMOS_MACOS:
    case NMOS_VMS:
    case NMOS_MVS:
    case NMOS_OTHER:
    case NMOS_OS400:
    case NMOS_NETWARE:
        return true;
    default:
        return false;
    }
}

} // namespace

// A machine listing needs no guess at the server's system.
void TNMFTP::PrepareListModel(bool machineListing) {
    if (!ParseList)
        return;
    // The cast also gives null when there is no list yet, hence the separate test of DirectoryList
    // below.
    const bool machineModel = dynamic_cast<TFTPMlsdList*>(DirectoryList.get()) != nullptr;
    if (DirectoryList && machineModel != machineListing)
        DirectoryList.reset();
    if (!DirectoryList && machineListing)
        DirectoryList = std::make_unique<TFTPMlsdList>();
    if (!DirectoryList) {
        // Once Vendor is set, here or beforehand, "SYST" is not sent again.
        if (Vendor == NMOS_AUTO) {
            try {
                SendCommand("SYST");
            } catch (const std::exception&) {
                // A server that cannot tell its system still lists; the reply is searched anyway.
            }
            Vendor = VendorFromSystemReply(LastReply);
        }
        if (HasListModel(Vendor))
            DirectoryList = std::make_unique<TFTPUnixList>();
    }
    if (DirectoryList)
        DirectoryList->Clear();
}

void TNMFTP::RequestUtf8Names() {
    if (!HasFeature("UTF8"))
        return;
    Status(1, "OPTS UTF8 ON");
    // Sent directly rather than through SendCommand, so a refusal does not reach Failure and its
    // events.
    Transaction("OPTS UTF8 ON");
}

std::string TNMFTP::ShownName(const std::string& bytes) const {
    return DecodeName(bytes, NameCharset);
}

// The way back from ShownName, for text that becomes a name on the server. The set is chosen from
// the name being replaced, the names in the current list, NameCharset and whether the server
// offers UTF8; without a list, an empty value stands in for its names.
std::string TNMFTP::TypedName(const std::string& text, const std::string& replaced) const {
    const bool utf8 = HasFeature("UTF8");
    const TCharset set = DirectoryList
                             ? NewNameCharset(replaced, DirectoryList->Names, NameCharset, utf8)
                             : NewNameCharset(replaced, {}, NameCharset, utf8);
    return EncodeName(text, set);
}
