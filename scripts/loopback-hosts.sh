# Sourced by the test and main-job scripts: the Windows build they use names
# hosts on this machine only, so no run of the stub ever reaches past
# loopback. The update service of the main job and of the end-to-end tests
# listens on 127.0.0.2:80, and their web site (the tracking page) on
# 127.0.0.10:80 when they start one.
kx_loopback_hosts=(
  -DKX_UPDATE_HOST=127.0.0.2
  -DKX_DEFAULT_SERVICE_HOST=127.0.0.2
  -DKX_ALTERNATE_SERVICE_HOST=127.0.0.3
  -DKX_DOWNLOAD_HOST=127.0.0.4
  -DKX_BETA_HOST=127.0.0.5
  -DKX_WEB_HOST=127.0.0.10
  -DKX_SITE_ROOT=http://127.0.0.10
)
