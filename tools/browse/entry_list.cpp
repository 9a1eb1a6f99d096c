#include "tools/browse/entry_list.h"

#include <algorithm>
#include <cctype>

namespace browse {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string FilterOf(const char* fieldText) {
  std::string filter = fieldText;
  filter.erase(filter.find_last_not_of(' ') + 1);  // npos + 1 is 0: a field of spaces is empty
  return filter;
}

bool PassesFilter(const std::string& name, const std::string& filter) {
  return Lower(name).find(Lower(filter)) != std::string::npos;
}

void SelectRow(kelva2d::Tfilesys* list, int row) {
  list->selected = row;
  if (row < list->top || row >= list->top + list->rows) list->top = row;
  list->top = std::max(0, std::min(list->top, list->count - list->rows));
}

}  // namespace browse
