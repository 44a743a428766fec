// Where the core's arrays live: at a fixed capacity (8, 16, 32) on the stack
// with the capacity as their leading dimension, at the dynamic capacity
// (kDynamic) in one work area with a leading dimension chosen at run time.
// The same template code runs on both; at a fixed capacity every accessor
// below compiles to the addressing of a plain Cap x Cap array. Internal to
// the library.
#ifndef CSVD_CORE_STORAGE_H
#define CSVD_CORE_STORAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace csvd_internal {

// The capacity whose sizes are known only at run time.
constexpr int kDynamic = 0;

// Rows of a row-major array: row i starts at p + i * ld. At a fixed Cap, ld
// is the constant Cap and Rows converts to and from T (*)[Cap].
template <class T, int Cap>
struct Rows {
  T* p = nullptr;
  static constexpr std::ptrdiff_t ld = Cap;

  Rows() = default;
  // The array itself; null stays null (a factor nobody asked for), and no
  // element is named to get there.
  Rows(T (*a)[Cap]) : p(a != nullptr ? *a : nullptr) {}  // NOLINT
  template <class U>
  Rows(const Rows<U, Cap>& r) : p(r.p) {}  // T = const U
  T* operator[](int i) const { return p + std::ptrdiff_t(i) * Cap; }
  using Array = T (*)[Cap];
  operator Array() const { return reinterpret_cast<Array>(p); }
};
template <class T>
struct Rows<T, kDynamic> {
  T* p = nullptr;
  std::ptrdiff_t ld = 0;

  Rows() = default;
  Rows(T* q, std::ptrdiff_t stride) : p(q), ld(stride) {}
  template <class U>
  Rows(const Rows<U, kDynamic>& r) : p(r.p), ld(r.ld) {}  // T = const U
  T* operator[](int i) const { return p + std::ptrdiff_t(i) * ld; }
};

// The work area of a call at the dynamic capacity: one block, carved from
// the front in last-in first-out order. The core's local vectors (Local) and
// real factors take their storage from the area the calling thread has made
// current, so that the core's signatures stay those of the fixed
// capacities. The block is sized by WorkSize (work.h) for the whole call; a
// request past its end is a fault of that bound and ends the program.
class Arena {
 public:
  static constexpr std::size_t kAlign = 64;  // a cache line, any vector

  // The block need not be aligned: its first kAlign bytes may go to it.
  Arena(void* block, std::size_t bytes) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block);
    const std::size_t skip = (kAlign - at % kAlign) % kAlign;
    base_ = static_cast<char*>(block) + (skip < bytes ? skip : bytes);
    size_ = skip < bytes ? bytes - skip : 0;
  }

  template <class T>
  T* Take(std::ptrdiff_t count) {
    const std::size_t at = Up(used_);
    const std::size_t end = at + sizeof(T) * std::size_t(count);
    if (end > size_) std::abort();
    used_ = end;
    return reinterpret_cast<T*>(base_ + at);
  }
  std::size_t Mark() const { return used_; }
  void Release(std::size_t mark) { used_ = mark; }

  // The bytes that count elements of T take, alignment included.
  template <class T>
  static constexpr std::size_t Bytes(std::ptrdiff_t count) {
    return Up(sizeof(T) * std::size_t(count)) + kAlign;
  }
  static constexpr std::size_t Up(std::size_t n) {
    return (n + kAlign - 1) / kAlign * kAlign;
  }

  // The area of this thread's current call at the dynamic capacity.
  static Arena*& Current() {
    static thread_local Arena* current = nullptr;
    return current;
  }

 private:
  char* base_;  // aligned to kAlign
  std::size_t size_;
  std::size_t used_ = 0;
};

// Makes an area current for the lifetime of the scope.
class ArenaScope {
 public:
  explicit ArenaScope(Arena& arena) : saved_(Arena::Current()) {
    Arena::Current() = &arena;
  }
  ~ArenaScope() { Arena::Current() = saved_; }
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  Arena* saved_;
};

// A local vector of Cap elements (fixed) or of the given count (dynamic,
// from the current area, given back when it goes out of scope).
template <class T, int Cap>
struct Local {
  T x[Cap];
  explicit Local(int) {}
  T& operator[](int i) { return x[i]; }
  const T& operator[](int i) const { return x[i]; }
  operator T*() { return x; }
  operator const T*() const { return x; }
};
template <class T>
struct Local<T, kDynamic> {
  std::size_t mark;
  T* x;
  explicit Local(int count)
      : mark(Arena::Current()->Mark()),
        x(Arena::Current()->Take<T>(count > 0 ? count : 1)) {}
  ~Local() { Arena::Current()->Release(mark); }
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;
  T& operator[](int i) { return x[i]; }
  const T& operator[](int i) const { return x[i]; }
  operator T*() { return x; }
  operator const T*() const { return x; }
};

// A square array of Cap x Cap (fixed) or of rows x ld (dynamic, from the
// current area).
template <class T, int Cap>
struct Square {
  T x[Cap][Cap];
  Square(int, int) {}
  static constexpr int Stride() { return Cap; }
  T* operator[](int i) { return x[i]; }
  const T* operator[](int i) const { return x[i]; }
};
template <class T>
struct Square<T, kDynamic> {
  std::size_t mark;
  int ld;
  T* x;
  Square(int rows, int stride)
      : mark(Arena::Current()->Mark()),
        ld(stride),
        x(Arena::Current()->Take<T>(std::ptrdiff_t(rows) * stride)) {}
  ~Square() { Arena::Current()->Release(mark); }
  Square(const Square&) = delete;
  Square& operator=(const Square&) = delete;
  int Stride() const { return ld; }
  T* operator[](int i) { return x + std::ptrdiff_t(i) * ld; }
  const T* operator[](int i) const { return x + std::ptrdiff_t(i) * ld; }
};

}  // namespace csvd_internal

#endif  // CSVD_CORE_STORAGE_H
