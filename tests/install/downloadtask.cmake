# The download test starts tests/support/httpserver.py with python3 and makes its certificates
# with openssl; both come from scripts/deps.
target_link_libraries(tst_downloadtask PRIVATE Qt::Network)
