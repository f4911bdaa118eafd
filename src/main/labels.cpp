#include "main/labels.h"

#include "main/constants.h"

char label_text[3][LABEL_TEXT_SIZE];
Uint32 label_flags[3] = {LABEL_IN_MENU, 0, LABEL_IN_MENU};
Uint32 label_expiry[3];
const char version_text[] = "Glintbox v0.10";
const char credit_text[19] = "";
Uint32 banner_phase = 0;

void expire_labels() {}
void draw_labels() {}
void label_new_image() {}
void draw_about_banner() {}
