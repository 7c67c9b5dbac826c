# Settings compiled into the program: addresses and keys never stand as literals in code.
set(KELVO_DEFAULT_SERVER "https://app.kelvo.example" CACHE STRING
    "The default hosted agent server (https://, host only)")
set(KELVO_RETIRED_HOSTS "api.kelvo.example;kelvo-hosted.example" CACHE STRING
    "The two retired hosted-server hosts")
set(KELVO_UPDATE_HOST "updates.kelvo.example" CACHE STRING "The update feed's host")
set(KELVO_UPDATE_TARGET "linux" CACHE STRING "The update feed's name for this operating system")
set(KELVO_UPDATE_ARCH "${CMAKE_SYSTEM_PROCESSOR}" CACHE STRING
    "The update feed's name for this build's processor (x86_64, aarch64)")
set(KELVO_UPDATE_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNkRBN0NCOTRCOUQyNEZCMwpSV1N6VDlLNWxNdW5iZjUraG1RM3FXd0NLZ2J1RFFLTy9rdFZFSXJnZGMyM0d4VDdXUEF3dXFOdQo="
    CACHE STRING "The updater's minisign public key file, Base64-encoded (152 characters)")
set(KELVO_PACKAGE_DESCRIPTION "Kelvo, the desktop companion of your AI agents." CACHE STRING
    "The package's one-line description")


# The voice files: the speech engine release and the speech model, each at a fixed path on its
# host, tested against its published SHA-256 before anything is written.
set(KELVO_VOICE_ENGINE_HOST "github.com" CACHE STRING "The host serving the speech engine release")
set(KELVO_VOICE_ENGINE_SHA256 "bbdc8ed85c43979f6443142889770ea95cbfbc56cffb5c5dcd73afa875c5fbb2"
    CACHE STRING "SHA-256 of the speech engine archive (64 lowercase hexadecimal digits)")
set(KELVO_VOICE_MODEL_HOST "alphacephei.com" CACHE STRING "The host serving the speech model")
set(KELVO_VOICE_MODEL_SHA256 "30f26242c4eb449f948e42cb302dd7a686cb29a3423a8367f99ff41780942498"
    CACHE STRING "SHA-256 of the speech model archive (64 lowercase hexadecimal digits)")

string(REPLACE ";" "\", \"" KELVO_RETIRED_HOSTS_LIST "${KELVO_RETIRED_HOSTS}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/settings.h.in ${CMAKE_BINARY_DIR}/generated/kelvo/settings.h
               @ONLY)
