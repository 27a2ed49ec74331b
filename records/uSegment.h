// TSegment: one byte range of a segmented transfer, the task it belongs to,
// how far it has come and the name of the part file that holds its bytes.
// A finished segment is stored as a row of the finished-segments table so an
// interrupted transfer resumes with only the missing ranges.
//
// A segment belongs to the one segment thread that transfers it and carries
// no lock.
#pragma once

#include <cstdint>
#include <string>

#include "records/uMyObjects.h"

class TSegment {
 public:
  // Bytes Start..Finish, both included: consecutive segments meet at
  // Finish + 1 = next Start, the last one of a file of size S ends at S - 1.
  int64_t Start = 0;
  int64_t Finish = 0;
  int64_t DTask_Id = 0;
  int64_t _Current = 0;  // position within the range, kept by the transfer
  std::string _FileName;  // computed on first request, see GetFileName

  // The part-file name: decimal(DTask_Id) followed by the MD5 of
  // "<DTask_Id>_<Start>-<Finish>", no separator. Computed when `force` is set
  // or none is stored yet; otherwise the stored name, even when the range
  // has changed since. The folder and extension are the transfer's choice.
  std::string GetFileName(bool force = false);
  void GetFileName(bool force, std::string& name) { name = GetFileName(force); }

  // Stores the finished segment for ptDownload, ptUpload and ptSync (one new
  // row per call); nothing for ptUpdate and ptNone. A database failure is
  // logged and raised again; any other failure is logged only.
  void Save(TProcessType processType);
};
