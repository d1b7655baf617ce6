// Trace files on Windows: anything that is not a disk file in place of one
// is skipped, as on POSIX a FIFO is (the POSIX checks are in test_trace.cpp).
#include <windows.h>

#include <cstdint>

#include "api/api_fixture.h"

using namespace zelt_test;

namespace {

// The host's trace folder set to the pipe namespace puts a named pipe where
// "locate.txt" goes: the call writes nothing into it (a reader that never
// reads would otherwise stall it once the pipe's buffer is full) and
// returns as with a disk file.
TEST(TraceFilesWindows, ANamedPipeInPlaceOfATraceFileIsSkipped) {
  HANDLE pipe = CreateNamedPipeA("\\\\.\\pipe\\locate.txt", PIPE_ACCESS_INBOUND,
                                 PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  Instance inst;
  KORAM_TRACK_FS_TRACE t{};
  t.flags = KORAM_TRACK_FS_TRACE_NO_LINES;
  t.folder = "\\\\.\\pipe\\";
  ASSERT_EQ(KORAM_TRACK_FS_SetTrace(inst.mem(), &t), 1);
  const int32_t cio[6] = {12000, 12000, 640, 480, 1800, 300};
  KORAM_TRACK_FS_LOCATE_IN in{};
  in.mat = cio;
  in.mat_size = 24;
  in.left = in.right = 3000;
  in.top = in.bottom = 4000;
  in.mimg_width = 1920;
  in.mimg_height = 1080;
  in.PTZ_mul = in.direc_mul = 1;
  KORAM_TRACK_FS_LOCATE_OUT lo{};
  EXPECT_EQ(KORAM_TRACK_FS_Locate(inst.mem(), &in, &lo), 1);
  // The call has closed whatever it opened: a read returns what it wrote,
  // or fails at once (no client ever came, or it left without writing).
  char buf[512];
  DWORD got = 0;
  (void)ReadFile(pipe, buf, sizeof buf, &got, nullptr);
  EXPECT_EQ(got, 0u);
  CloseHandle(pipe);
}

}  // namespace
