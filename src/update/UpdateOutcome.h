// How handling an accessory ended (identification, an update, a verify), and what an update is
// allowed to do, as plain values.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnwick {

enum class UpdateResult {
    Ok,                  // every block verified and the final version query sent
    NoDevice,            // the click's search found no accessory: nothing was done
    VersionReadFailed,   // the first version query could not be sent
    VersionHigher,       // refused: the accessory's version is above the release's
    VersionEqual,        // refused: the accessory already has the release's version
    EraseFailed,         // an erase command could not be sent
    DataFailed,          // a data report could not be sent
    ProgramFailed,       // a program command could not be sent
    ChecksumReadFailed,  // a checksum query could not be sent, or its reply never came
    ChecksumMismatch,    // a block's reported checksum differs from the release's table
    FinalVersionFailed,  // the final version query could not be sent
    // How handling an accessory at a path ends before any update (the command line, a station).
    NotAccessory,  // a device with the accessory's IDs did not identify as the accessory
    NoAccess,      // the accessory is there but may not be opened
    Gone,          // the accessory could not be opened: gone, or in use elsewhere
    // How a verify ends when it could compare (its failures are the update's: a version or
    // checksum query that could not be sent or was never answered).
    Verified,      // every block that the update writes reports the release's checksum
    BlocksDiffer,  // one block or more report another checksum than the release's
    OtherVersion,  // the accessory reports another version than the release's: nothing compared
};

// Whether the accessory identified itself before the handling ended, so that its verb ran: every
// result but those of a handling that ended at identification.
constexpr bool ReachedAccessory(UpdateResult result) {
    return result != UpdateResult::NotAccessory && result != UpdateResult::NoAccess &&
           result != UpdateResult::Gone;
}

// A block whose reported checksum is not the release's.
struct BlockDifference {
    std::uint32_t block = 0;
    std::uint32_t reported = 0;
    std::uint32_t expected = 0;
    bool operator==(const BlockDifference&) const = default;
};

// Every outcome is made with its result named, {.result = ...}: there is no default result (a
// handling that found nothing says NoDevice or Gone where it ends).
struct UpdateOutcome {
    UpdateResult result;
    std::uint32_t checksumTotal = 0;  // sum of the checksums so far, modulo 2^32
    std::uint32_t block = 0;          // the block being worked on when it ended
    // A verify: the version the accessory reported, how many blocks were compared (0: none, as
    // for OtherVersion), and those that differ, in ascending order.
    std::uint32_t deviceVersion = 0;
    int compared = 0;
    std::vector<BlockDifference> differing{};
    bool operator==(const UpdateOutcome&) const = default;
};

// Told of the update's progress, on the thread that runs the update.
class UpdateObserver {
  public:
    virtual ~UpdateObserver() = default;
    // The accessory was found: the update begins.
    virtual void OnUpdateStarted() = 0;
    // One more block is done (the skipped block included), or the final version was read.
    virtual void OnProgressStep() = 0;
    // The version that the accessory reported after the update.
    virtual void OnDeviceVersion(std::uint32_t version) = 0;
    // The update has ended (NoDevice when the click found nothing) and released the link's
    // reservation; the device is still marked busy for it.
    virtual void OnUpdateEnded(const UpdateOutcome& outcome) = 0;
};

}  // namespace tarnwick
