/* The ids of the dialogs' controls and bitmaps, shared by the dialog
 * resource scripts in ui/, the settings-editor model and the dialog procedures.
 *
 * Plain #defines only: the resource compiler reads this file too. An id that
 * appears in several dialogs (1, 2, 1008) names the same kind of control in
 * each. Controls without an id (the version box's notice line and picture,
 * the curve control's tick marks) use IDC_STATIC.
 */
#ifndef WF_UI_DIALOG_IDS_H
#define WF_UI_DIALOG_IDS_H

#define IDC_STATIC (-1)

/* ---- Buttons every dialog shares ------------------------------------------ */
#define IDC_OK 1      /* default push button "OK" */
#define IDC_CANCEL 2  /* push button "Annulla"; also Esc and the close box */

/* ---- DETAILCFG2_ITA and DRIVERCFG2_ITA --------------------------------------- */
#define IDC_PAPER_GROUP 104          /* group box "Impostazione carta" */
#define IDC_PAPER_TYPE_TEXT 1006     /* static "Seleziona tipo di carta (&K):" */
#define IDC_PAPER_TYPE_LIST 1007     /* drop-down list of paper types */
#define IDC_PAPER_SIZE_TEXT 108      /* static "Formato carta (&P):" */
#define IDC_PAPER_SIZE_LIST 105      /* drop-down list of paper sizes */
#define IDC_MARGIN_TEXT 1008         /* static "Imposta margine (&G):" (finisher: "Margine (&M)") */
#define IDC_MARGIN_FIELD 1009        /* edit: margin in mm */
#define IDC_MARGIN_UPDOWN 1010       /* up-down of 1009 */
#define IDC_LENGTH_TEXT 1011         /* static "Lunghezza (&mm):" */
#define IDC_LENGTH_FIELD 1012        /* edit: custom length in mm */
#define IDC_PRINT_GROUP 1013         /* group box "Impostazione di stampa" */
#define IDC_FILL_GROUP 1017          /* group box "Riempimento" */
#define IDC_FILL_SOLID 1018          /* radio "Riempimento tinta unita (&F)" */
#define IDC_FILL_HALFTONE 1019       /* radio "Riempimento mezzitoni (&T)" */
#define IDC_IMAGE_GROUP 1025         /* group box "Immagine" */
#define IDC_RESOLUTION_GROUP 1029    /* group box "Seleziona la risoluzione" */
#define IDC_RES_600 1030             /* radio "600(&6)" */
#define IDC_RES_400 1031             /* radio "400(&4)" */
#define IDC_RES_300 1032             /* radio "300(&3)" */
#define IDC_RES_200 1033             /* radio "200(&2)" */
#define IDC_IMAGE_CORRECTION 3030    /* push button "Correzione immagine..." */
#define IDC_LABEL_TEXT 1039          /* static "Etichetta (&L):" (DRIVERCFG2_ITA only) */
#define IDC_LABEL_HINT 1040          /* static "(Solo alfanumerici)" (DRIVERCFG2_ITA only) */
#define IDC_LABEL_FIELD 1041         /* edit: job label (DRIVERCFG2_ITA only) */
#define IDC_COLOUR_GROUP 1067        /* group box "+1 colore (&U)" */
#define IDC_RED_GROUP 1068           /* group box "Stampa in rosso" */
#define IDC_RED_YES 1069             /* radio "S\xEC (&E)" */
#define IDC_RED_NO 1070              /* radio "No (&O)" */
#define IDC_RED_PEN_TEXT 1071        /* static "Numero penna specificato in rosso (&A):" */
#define IDC_RED_PEN_FIELD 1072       /* edit: red pen number */
#define IDC_COPIES_TEXT 116          /* static "Numero di copie (&Y):" */
#define IDC_COPIES_FIELD 114         /* edit: copies */
#define IDC_COPIES_UPDOWN 115        /* up-down of 114 */
#define IDC_LANGUAGE_GROUP 1073      /* group box "Seleziona i dati generati" */
#define IDC_LANGUAGE_RTL 1074        /* radio "RTL/GL2(&R)" */
#define IDC_LANGUAGE_NTRX 1075       /* radio "NTRX+MMR(&V)" */
#define IDC_VERSION 1038             /* push button "Versione..." */
#define IDC_OPTIONS 1076             /* push button "Opzioni..." */

/* ---- OPTIONCFG1_ITA and OPTIONCFG2_ITA (the finisher dialog) ------------------- */
#define IDC_FINISHER_GROUP 1081          /* group box "Piegatore (&F)" */
#define IDC_FINISHER_PROGRAM_TEXT 1089   /* static "Programma (&P)" */
#define IDC_FINISHER_PROGRAM_LIST 1096   /* drop-down list of finisher programs */
#define IDC_FINISHER_MARGIN_TEXT 1008    /* static "Margine (&M)" */
#define IDC_FINISHER_MARGIN_LIST 1094    /* drop-down list of finisher margins */
#define IDC_OUTPUT_BIN_TEXT 1090         /* static "Vass. di uscita (&O)" */
#define IDC_OUTPUT_BIN_LIST 1095         /* drop-down list of output bins */
#define IDC_MANUAL_GROUP 1112            /* group box "Uscita manuale" */
#define IDC_MANUAL_YES 1114              /* radio "S\xEC (&1)" */
#define IDC_MANUAL_NO 1116               /* radio "No(&0)" */

/* ---- DRV_VER_ITA (the version box) ---------------------------------------------- */
#define IDC_VERSION_NAME 501  /* centred static: the driver's name line */

/* ---- IDD_COLOR_ITA (the image correction dialog) ---------------------------------- */
#define IDC_CURVE 3009               /* owner-drawn button: the curve control */
#define IDC_INPUT_TEXT 3000          /* static "Entrata" */
#define IDC_OUTPUT_TEXT 3002         /* static "Uscita" */
#define IDC_INPUT_0_TEXT 3005        /* static "0%" */
#define IDC_INPUT_100_TEXT 3006      /* static "100%" */
#define IDC_OUTPUT_0_TEXT 3007       /* static "0%" */
#define IDC_OUTPUT_100_TEXT 3008     /* static "100%" */
#define IDC_BRIGHTNESS_GROUP 3015    /* group box "Controllo luminosit\xE0" */
#define IDC_SATURATION_TEXT 3016     /* static "Saturazione" */
#define IDC_SATURATION_SCROLL 3017   /* vertical scroll bar "Saturazione" */
#define IDC_TINT_TEXT 3018           /* static "Tinta" */
#define IDC_TINT_SCROLL 3019         /* vertical scroll bar "Tinta" */
#define IDC_GAMMA_TEXT 3020          /* static "Gamma" */
#define IDC_GAMMA_SCROLL 3021        /* vertical scroll bar "Gamma" */
#define IDC_CURVE_DEFAULT 3010       /* default push button "Valore preimpostato" */
#define IDC_CURVE_OK 3031            /* default push button "OK" */

/* ---- Bitmaps ---------------------------------------------------------------------- */
#define IDB_LOGO 102              /* the version box's logo, 85 x 80, 16 colours */
#define IDB_CURVE_BACKGROUND 3032 /* the curve control's background, 63 x 52, black */

#endif /* WF_UI_DIALOG_IDS_H */
