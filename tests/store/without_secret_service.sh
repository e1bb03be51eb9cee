#!/bin/bash
# Runs a test with its own session bus on which no Secret Service exists or can be started, in a
# temporary HOME.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/private_session.sh"
start_bus "$here/bus-without-services.conf"
set +e
"$@"
exit $?
