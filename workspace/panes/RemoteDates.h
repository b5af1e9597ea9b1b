#pragma once

// The server's listing dates turned into the pane's date text, apart from the window.

#include <QString>

#include <string_view>

// "Mon d hh:mm" or "Mon d yyyy" as the listing model holds it, made "dd/mm/yy hh:mm".
// An entry listed with a time is from the last twelve months: it takes startYear, or the year
// before when its month lies six or more months away from startMonth. A month name that is
// not known gives the month 13; a day or a year that cannot be read gives 0.
QString RemoteDateText(std::string_view date, int startYear, int startMonth);
