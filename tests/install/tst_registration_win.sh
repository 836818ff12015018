#!/bin/sh
# Runs the Windows registration test (tst_registration_win.exe of a Windows build) under Wine:
#
#     tests/install/tst_registration_win.sh WINDOWS_BUILD_DIR
exec "$(dirname "$0")/wintest.sh" "${1:?usage: tests/install/tst_registration_win.sh WINDOWS_BUILD_DIR}" tst_registration_win
