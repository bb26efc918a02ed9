// squish_repair.h: rebuilding a Squish base's chains and index from its frames, after a
// writer died half-way through an update or when the structures disagree.
#ifndef QUARIX_MSGAPI_SQUISH_REPAIR_H
#define QUARIX_MSGAPI_SQUISH_REPAIR_H

#include <cstdint>

#include "squish_base.h"
#include "squish_format.h"
#include "squish_index.h"
#include "squish_pod_array.h"

namespace squish {

// Walks the frames physically (they tile the file from the header's len on), takes the
// message chain from begin_frame as the truth, fixes its links, puts the other frames on the
// free chain and rebuilds the index (UMSGIDs from the XMSG where MSGUID is set, else from the
// old index).  A frame outside the chain that holds a message is freed only where our own
// interrupted session explains it: interrupted (the dirty mark was on disk) and it is the one
// frame the old index lists that the chain lost, named by the free chain or the header's free
// heads (the kill under way), or an append that was
// not linked yet (the old index, indexComplete, does not list it, or the free chain names
// it).  Every other one is linked back into the chain, merged in by its UMSGID, and kept.
// hdr gets the new counts, chain heads and end_frame; the caller writes it and the index.
// Answers MERR_BADF without writing anything when the frames do not tile the base or its
// messages cannot be given rising UMSGIDs below 0xFFFFFFFF (damage the repair cannot mend
// without guessing: such a base is left for an operator), MERR_NODS when a write failed.
// wrote tells whether any write was tried, so that a caller can put back what it changed
// itself on a base the repair left untouched.
// renumbered gets every frame whose UMSGID in the new index differs from the one the old
// index gave it, so that a caller can still find the message it named by its old UMSGID.
[[nodiscard]] word repairFrames(int fd, std::int64_t fileSize, BaseHeader& hdr,
                                const SquishIndex& oldIndex, bool interrupted, bool indexComplete,
                                PodArray<IndexEntry>& index, PodArray<FreeFrame>& freeList,
                                PodArray<Renumbering>& renumbered, bool& wrote);

}  // namespace squish

#endif
