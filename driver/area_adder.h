// area_adder.h: AreaAdder, the sink that writes EchoArea lines for the areas uplinks offer.
#ifndef QUARIX_DRIVER_AREA_ADDER_H
#define QUARIX_DRIVER_AREA_ADDER_H

#include "core/dyn_string.h"
#include "driver/area_sink.h"

namespace quarix {

// Writes, once before the first accepted record, the dated block
//   (empty line)
//   ; Added on DD Mon YY  HH:MM:SS
//   (empty line)
// and then for every record with an uplink, in first-seen order,
//   EchoArea <tag> <areaPath> <the uplink's EchoArea tail>
// There is always one blank after the path, so an empty tail leaves a trailing blank.
// Records of existing areas and of areas no uplink offers are refused; a run that adds
// nothing writes nothing.
class AreaAdder : public AreaSink {
 public:
  // newAreaPath is RunOptions' field; it outlives the sink and is not copied.
  AreaAdder(const DynString& newAreaPath, bool longNames);

  [[nodiscard]] bool accept() override;
  void begin() override;
  void row() override;

 private:
  bool longNames_;
  const DynString& newAreaPath_;
};

}  // namespace quarix

#endif
