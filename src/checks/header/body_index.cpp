// NAME
//   body_index.cpp - preparing body.cfg and spam.cfg for the body scan
#include "checks/header/body_index.h"

#include <algorithm>

#include "text/text.h"

namespace kelvar {

const WordMatcher& BodyWordIndex::sync(const StringList& lines, std::uint64_t generation) {
  if (!built_ || generation != generation_ || lines.stamp() != stamp_) {
    matcher_ = WordMatcher(lines);  // reads the lines where they stand
    generation_ = generation;
    stamp_ = lines.stamp();
    built_ = true;
  }
  return matcher_;
}

void SpamAddressIndex::useLists(const ListWords& words) {
  acceptWords_ = &words.accept;
  rejectWords_ = &words.reject;
  if (listsUsed_ && words.acceptStamp == acceptStamp_ && words.rejectStamp == rejectStamp_) return;
  listsUsed_ = true;
  acceptStamp_ = words.acceptStamp;
  rejectStamp_ = words.rejectStamp;
  validUserRejected_ = rejectWords_->containsAny(kValidUser);
  built_ = false;  // every entry must be decided again
}

SpamAddressIndex::Kind SpamAddressIndex::classify(std::string_view entry) const {
  if (entry.find('@') == std::string_view::npos) return Kind::NoAtSign;
  // The entry is replaced by kValidUser when it holds any accept entry; what
  // stands then is replaced by kInvalidUser when it holds any reject entry.
  if (acceptWords_->containsAny(entry))
    return validUserRejected_ ? Kind::InvalidUser : Kind::ValidUser;
  return rejectWords_->containsAny(entry) ? Kind::InvalidUser : Kind::AsIs;
}

SpamAddressIndex::Kind SpamAddressIndex::kindOf(std::size_t position) const {
  Kind& kind = kind_[position];
  if (kind == Kind::Undecided) kind = classify(list_->line(position));
  return kind;
}

std::string_view SpamAddressIndex::searched(std::size_t position) const {
  switch (kindOf(position)) {
    case Kind::NoAtSign:
      return kNoAtSign;
    case Kind::ValidUser:
      return kValidUser;
    case Kind::InvalidUser:
      return kInvalidUser;
    case Kind::AsIs:
    case Kind::Undecided:
      break;
  }
  return list_->line(position);
}

void SpamAddressIndex::decideAll() const {
  for (std::size_t i = listed_; i < kind_.size(); ++i) {
    switch (kindOf(i)) {
      case Kind::NoAtSign:
        noAtSign_.push_back(static_cast<std::uint32_t>(i));
        break;
      case Kind::ValidUser:
        validUser_.push_back(static_cast<std::uint32_t>(i));
        break;
      case Kind::InvalidUser:
        invalidUser_.push_back(static_cast<std::uint32_t>(i));
        break;
      case Kind::AsIs:
      case Kind::Undecided:
        break;
    }
  }
  listed_ = kind_.size();
}

void SpamAddressIndex::sync(const SpamListIndex& list) {
  // The shared index keeps its epoch while lines are only appended: then
  // what was decided still stands.
  if (!built_ || list.epoch() != epoch_ || list.size() < kind_.size() || &list != list_) {
    kind_.clear();
    noAtSign_.clear();
    validUser_.clear();
    invalidUser_.clear();
    listed_ = 0;
  }
  list_ = &list;
  kind_.resize(list.size(), Kind::Undecided);
  epoch_ = list.epoch();
  built_ = true;
}

void SpamAddressIndex::find(std::string_view line, std::vector<std::size_t>& positions) const {
  found_.clear();
  list_->addressesIn(line, found_);
  const std::size_t from = positions.size();
  for (std::uint32_t i : found_)
    if (kindOf(i) == Kind::AsIs) positions.push_back(i);
  // An entry replaced by a fixed text is found wherever that text stands
  // ("invalid user name." holds "valid user name.").
  const bool noAtSign = contains(line, kNoAtSign), validUser = contains(line, kValidUser);
  if (!noAtSign && !validUser) return;
  decideAll();
  if (noAtSign) positions.insert(positions.end(), noAtSign_.begin(), noAtSign_.end());
  if (validUser) positions.insert(positions.end(), validUser_.begin(), validUser_.end());
  if (contains(line, kInvalidUser))
    positions.insert(positions.end(), invalidUser_.begin(), invalidUser_.end());
  std::sort(positions.begin() + static_cast<std::ptrdiff_t>(from), positions.end());
}

}  // namespace kelvar
