// The options that size the block cache through which query and stats read
// the index: --cache-kb (the block size) and --cache-blocks.
#ifndef ZELIDX_CACHE_OPTIONS_H
#define ZELIDX_CACHE_OPTIONS_H

#include "zelidx/command_line.h"

namespace zelidx {

inline constexpr OptionSpec kCacheKilobytesOption{"cache-kb", 0, true};
inline constexpr OptionSpec kCacheBlocksOption{"cache-blocks", 0, true};

struct CacheSize {
  unsigned blockKilobytes = 4;
  unsigned blocks = 256;
};

// The cache size that the options give, the defaults for those absent;
// throws UsageError for a value outside the cache's limits.
CacheSize CacheSizeOf(const Arguments& arguments);

}  // namespace zelidx

#endif  // ZELIDX_CACHE_OPTIONS_H
