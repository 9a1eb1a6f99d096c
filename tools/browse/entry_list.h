// The browser's entry list: which entries the filter lets through, and the list scrolled by the
// program rather than by the user.
#pragma once
#include <string>

#include "engine2d/gui/gui.h"

namespace browse {

// The filter an input field's text stands for. The line editor rubs a character out by
// writing a space over it, so the text keeps trailing spaces the user never typed: they are
// not part of the filter.
std::string FilterOf(const char* fieldText);

// True when `name` holds `filter`, letters compared without case (an empty filter holds all).
bool PassesFilter(const std::string& name, const std::string& filter);

// Selects `row` of `list` and scrolls it into view when it is not: it becomes the first row,
// or the list ends at the last row when there are not enough entries after it. Rows past
// `count` are never in view, so names left over from an earlier, longer fill are not shown.
void SelectRow(kelva2d::Tfilesys* list, int row);

}  // namespace browse
