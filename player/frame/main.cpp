// vyxplay: plays one VYX song.
#include "player/frame/start_up.h"

int main(int argc, char** argv) { return vyx::RunPlayer(argc, argv); }
