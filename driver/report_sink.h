// report_sink.h: ReportSink, the area report table written with the switch -l.
#ifndef QUARIX_DRIVER_REPORT_SINK_H
#define QUARIX_DRIVER_REPORT_SINK_H

#include "driver/area_sink.h"

namespace quarix {

// The table, one row per record in first-seen order:
//    Area                                               Act   Msgs From
//    -------------------------------------------------- ----- ---- ------------
//    <tag, 51 columns><Add  |Unkwn> <count, 4> <sender with domain>
//    -------------------------------------------------- ----- ---- ------------
// Both the tag and the count are cut to their columns when longer.
class ReportSink : public AreaSink {
 public:
  ReportSink() = default;

  void begin() override;
  void end() override;
  void row() override;

  static constexpr const char* kHeadLine =
      " Area                                               Act   Msgs From";
  static constexpr const char* kRuleLine =
      " -------------------------------------------------- ----- ---- ------------";
};

}  // namespace quarix

#endif
