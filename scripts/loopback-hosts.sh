# Sourced by the test and main-job scripts: the Windows build they use names
# hosts on this machine only, so no run of the stub ever reaches past
# loopback. The update service of the main job and of the end-to-end tests
# listens on 127.0.0.2:80; nothing listens on the others.
kx_loopback_hosts=(
  -DKX_UPDATE_HOST=127.0.0.2
  -DKX_DEFAULT_SERVICE_HOST=127.0.0.2
  -DKX_ALTERNATE_SERVICE_HOST=127.0.0.3
  -DKX_DOWNLOAD_HOST=127.0.0.4
  -DKX_BETA_HOST=127.0.0.5
)
