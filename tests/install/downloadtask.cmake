# The download test starts tests/support/httpserver.py with python3 and makes its certificates
# with openssl; both come from scripts/deps.
if(TARGET tst_downloadtask)
    target_link_libraries(tst_downloadtask PRIVATE Qt5::Network)
endif()
