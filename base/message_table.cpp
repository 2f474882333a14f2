// The constant Italian texts of the driver, Windows-1252, one 85-byte slot
// each, addressed by slot number (the Msg names in driver/driver_core.h).
// Trailing blanks belong to the texts: the settings summary joins them.
// Slots without a text are all zero; the working copy is filled from this
// table by LoadMessages.
#include "base/driver_core.h"

const char MessageTable[MESSAGE_SLOTS][MESSAGE_SLOT_SIZE] = {
    "Si \xE8 cercato di richiamare un disegno da un'applicazione diversa da AutoCAD.",  // 0
    "Versione di AutoCAD non valida. Utilizzare R14 o successiva.",  // 1
    "Impossibile riservare lo spazio di memoria necessario al lavoro.",  // 2
    "",  // 3
    "",  // 4: no operation shows it; kept empty
    "",  // 5
    "",  // 6
    "",  // 7
    "Tipo di linea n. 0 = Linea piena",  // 8
    " = ................................",  // 9
    " = ----    ----    ----    ----    ",  // 10
    " = -----   -----   -----   -----   ",  // 11
    " = ------. ------. ------. ------. ",  // 12
    " = ---- -  ---- -  ---- -  ---- -  ",  // 13
    " = --- - - --- - - --- - - --- - - ",  // 14
    " = ------ . . ------ . . ------ . .",  // 15
    "",  // 16
    "",  // 17
    "",  // 18: no operation shows it; kept empty
    "",  // 19: no operation shows it; kept empty
    "",  // 20: no operation shows it; kept empty
    "",  // 21: no operation shows it; kept empty
    "",  // 22: no operation shows it; kept empty
    "",  // 23: no operation shows it; kept empty
    "",  // 24: no operation shows it; kept empty
    "Plotter: ",  // 25
    "Formato carta: ",  // 26
    "Numero di copie: ",  // 27
    "Porta del plotter: ",  // 28
    "Parallela ",  // 29
    "",  // 30: no operation shows it; kept empty
    "",  // 31: no operation shows it; kept empty
    "",  // 32
    "Seleziona i dati generati: NTRX+MMR ",  // 33
    "Seleziona i dati generati:  HP-RTL/GL2 ",  // 34
    "Riempire un poligono. (Mezzitoni) ",  // 35
    "Riempire un poligono. (Tinta unita) ",  // 36
    "",  // 37
    "",  // 38: no operation shows it; kept empty
    "",  // 39: no operation shows it; kept empty
    "",  // 40: no operation shows it; kept empty
    "",  // 41: no operation shows it; kept empty
    "",  // 42: no operation shows it; kept empty
    "",  // 43: no operation shows it; kept empty
    "",  // 44: no operation shows it; kept empty
    "",  // 45: no operation shows it; kept empty
    "",  // 46: no operation shows it; kept empty
    "",  // 47: no operation shows it; kept empty
    "",  // 48: no operation shows it; kept empty
    "Risoluzione immagine: ",  // 49
    "600dpi ",  // 50
    "400dpi ",  // 51
    "300dpi ",  // 52
    "200dpi ",  // 53
    "",  // 54: no operation shows it; kept empty
    "Programma: ",  // 55
    "Margine: ",  // 56
    "Vass. di uscita: ",  // 57
    "Selezionare il tipo di carta: ",  // 58
    "",  // 59
    "",  // 60: no operation shows it; kept empty
    "",  // 61: no operation shows it; kept empty
    "",  // 62
    "",  // 63
    "",  // 64: no operation shows it; kept empty
    "",  // 65: no operation shows it; kept empty
    "",  // 66
    "",  // 67
    "",  // 68: no operation shows it; kept empty
    "",  // 69: no operation shows it; kept empty
    "Uscita manuale ",  // 70
    "Nessuna uscita manuale ",  // 71
    "Stampa in rosso ",  // 72
    "Nessuna stampa in rosso ",  // 73
    "",  // 74
    "Informazioni di configurazione non salvate. ",  // 75
    "Informazioni di configurazione non reperite. ",  // 76
    "Si \xE8 verificato un errore durante l'uscita dal plotter. ",  // 77
    "",  // 78: no operation shows it; kept empty
    "",  // 79: no operation shows it; kept empty
    "",  // 80: no operation shows it; kept empty
    "",  // 81
    "",  // 82
    "",  // 83
    "",  // 84
    "",  // 85
};
