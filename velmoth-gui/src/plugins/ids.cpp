/*
 * Checks an id byte by byte, holding the first byte to a stricter rule than the rest.
 */
#include <orvandel/plugins/ids.hpp>

namespace orvandel::plugins {

namespace {

bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

bool is_valid_id(std::string_view id) {
  // The empty test must come first, because front() needs a byte to read.
  if (id.empty() || id.size() > longest_id || !lower_or_digit(id.front())) return false;
  for (const char c : id.substr(1)) {
    if (!lower_or_digit(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

}  // namespace orvandel::plugins
