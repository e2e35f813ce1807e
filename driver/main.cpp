// VELMORA: one word from the command line, as solid letters turning in space.
#include <cstdio>

#include "display/graphics.h"
#include "driver/letterfile.h"
#include "driver/viewloop.h"
#include "shapes/letters.h"

using namespace velmora;

// Start-up, the key loop, shut-down. Every failure ends at once: 20 for a
// wrong command line or unusable letters, 1 when graphics do not start.
// A run that lost a frame, its movie, or console text on standard output,
// ends as usual, with status 3.
int main(int ac, char** as) {
    viewstate view = startview;
    int16_t gdriver = DETECT, gmode = 0;

    if (ac != 2) {
        velmora::printf("What is up with you people?\n");
        velmora::printf("Dont you read the documentation?\n");
        velmora::printf("\nusage:\n\tVELMORA <STRING>\n");
        return 20;
    }

    initgraph(&gdriver, &gmode, "");
    int16_t errorcode = graphresult();
    if (errorcode != grOk) {
        velmora::printf("We've got a crappy GFX error\n");
        velmora::printf("And it looks like: %s\n", grapherrormsg(errorcode));
        velmora::printf("Press any key to halt:");
        getch();
        return 1;
    }

    view.middle.x = static_cast<float>(static_cast<int16_t>(getmaxx() / 2));
    view.middle.y = static_cast<float>(static_cast<int16_t>(getmaxy() / 2));

    // An unreadable or broken letters.dat is reported here, at start, whatever
    // the text holds (driver/letterfile.h tells which file is read). Graphics
    // stay up; the display is given back at exit.
    textfile input = {openletters(), false};
    if (!input.stream) {
        velmora::printf("Gutted! Can't load letters.dat!\n");
        return 20;
    }
    // The list lives until the process ends; held here, not on the stack, it
    // stays reachable to the very end, and leak checkers see that it is.
    static const letter* volatile first;  // volatile: an optimiser may not keep it in a register only
    first = loadletters(&input);
    std::fclose(input.stream);
    if (!first) {
        velmora::printf("Gutted! Can't load letters.dat!\n");
        return 20;
    }

    setfillstyle(SOLID_FILL, WHITE);
    velmora::printf("Text to rotate :%s\nPress a key...\n", as[1]);

    viewloop(as[1], first, &view);

    closegraph();
    return frameslost() || movielost() || outputlost() ? 3 : 0;
}
