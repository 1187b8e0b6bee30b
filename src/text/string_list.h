// NAME
//   string_list.h - a list of texts held side by side in one buffer
// SUMMARY
//   The lists of a site (accept.cfg, spam.cfg, ...) may hold a million
//   entries.  One std::string per entry costs its bytes and some fifty more;
//   here the entries stand one after the other in one buffer, with the end
//   of each, so that a list takes little more than its size on disk.  An
//   entry is read as a string_view, valid until the list next changes.
//   stamp() changes with every change, so that an index made from a list
//   can tell that it is still current without keeping a copy of it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvar {

class StringList {
 public:
  StringList() = default;
  StringList(std::initializer_list<std::string_view> entries) {
    for (std::string_view e : entries) push_back(e);
  }
  explicit StringList(const std::vector<std::string>& entries) {
    for (const std::string& e : entries) push_back(e);
  }

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t from = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(pool_.data() + from, ends_[i] - from);
  }
  std::string_view back() const { return (*this)[size() - 1]; }

  void push_back(std::string_view entry) {
    if (pool_.size() + entry.size() > UINT32_MAX) throw std::length_error("list too large");
    pool_.append(entry);
    ends_.push_back(static_cast<std::uint32_t>(pool_.size()));
    stamp_ = newStamp();
  }
  void clear() {
    pool_.clear();
    ends_.clear();
    stamp_ = newStamp();
  }
  // Room for `bytes` of entries: a list read from a file of that size then
  // never moves its buffer while it is read.
  void reserve(std::size_t bytes) { pool_.reserve(bytes); }
  // Gives back what the buffers hold beyond the entries (the buffer of the
  // entries only when that is more than an eighth: a copy costs as much).
  void shrink_to_fit() {
    if (pool_.capacity() - pool_.size() > pool_.size() / 8) pool_.shrink_to_fit();
    ends_.shrink_to_fit();
  }

  // Unique across the process for every state of every list; a copy keeps
  // the stamp of what it was copied from.
  std::uint64_t stamp() const { return stamp_; }

  bool operator==(const StringList& other) const {
    return stamp_ == other.stamp_ || (ends_ == other.ends_ && pool_ == other.pool_);
  }

  // For tests and callers holding a list as strings.
  friend bool operator==(const StringList& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    const_iterator() = default;
    const_iterator(const StringList* list, std::size_t i) : list_(list), i_(i) {}
    std::string_view operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() { ++i_; return *this; }
    const_iterator operator++(int) { const_iterator t = *this; ++i_; return t; }
    const_iterator& operator--() { --i_; return *this; }
    const_iterator& operator+=(difference_type n) { i_ += n; return *this; }
    const_iterator operator+(difference_type n) const { return {list_, i_ + n}; }
    difference_type operator-(const const_iterator& o) const {
      return static_cast<difference_type>(i_) - static_cast<difference_type>(o.i_);
    }
    std::string_view operator[](difference_type n) const { return (*list_)[i_ + n]; }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }
    bool operator<(const const_iterator& o) const { return i_ < o.i_; }

   private:
    const StringList* list_ = nullptr;
    std::size_t i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  static std::uint64_t newStamp() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
  }
  std::string pool_;
  std::vector<std::uint32_t> ends_;  // a list of up to 4 GB
  std::uint64_t stamp_ = newStamp();
};

}  // namespace kelvar
