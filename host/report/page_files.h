// The report's page files (host/report/page), built into the program by
// embed_files.cmake.
#ifndef MGDUMP_HOST_REPORT_PAGE_FILES_H
#define MGDUMP_HOST_REPORT_PAGE_FILES_H

#include <string_view>

namespace mgdump::report::page {

std::string_view report_html();
std::string_view report_css();
std::string_view report_js();

}  // namespace mgdump::report::page

#endif
