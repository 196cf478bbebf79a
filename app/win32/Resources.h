/* Resource ids, shared by the resource script and the program. */
#pragma once

/* The program's icon, then the icon of its .cypher files (index 1 for the file type). */
#define IDI_TAVRELIN 1
#define IDI_CYPHER 2
