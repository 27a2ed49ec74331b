/*
 * Turns each row of the operation table into a run-time entry.
 */
#include "service/soap/uDesktopAppJax2.h"

// () leaves 0; two words shift the number 2 into N, giving 0 +2.
#define BRELVO_SOAP_COUNT(...) 0 __VA_OPT__(+BRELVO_SOAP_NTH(__VA_ARGS__, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1))
#define BRELVO_SOAP_INFO(name, result, params) \
  {#name, BRELVO_SOAP_COUNT params, !std::is_void_v<SoapT_##result>},

const TSoapOperationInfo DesktopAppJax2Operations[] = {
    BRELVO_DESKTOPAPPJAX2_OPERATIONS(BRELVO_SOAP_INFO)};
const size_t DesktopAppJax2OperationCount =
    sizeof(DesktopAppJax2Operations) / sizeof(DesktopAppJax2Operations[0]);
