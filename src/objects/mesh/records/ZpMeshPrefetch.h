// Read-ahead for the passes that walk a large mesh's scattered records: asking for a record's cache lines a few
// steps before it is read lets several come from memory at once instead of one after the other.
#pragma once

// Asks for the cache lines an object lies on (a set or record field of at most two lines).
template <class T>
inline void prefetchObject(const T& object)
{
    const char* p = reinterpret_cast<const char*>(&object);
    __builtin_prefetch(p);
    __builtin_prefetch(p + sizeof(T) - 1);
}
