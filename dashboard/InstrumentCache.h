#pragma once

// The instruments paint their static parts once into pixmaps and reuse them.
// Only the paint benchmark turns this off, to measure what the caches save.
namespace InstrumentCache {
inline bool Enabled = true;
}
