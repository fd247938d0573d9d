# The two language flags: drawn at build time, the sources of the waving flags.
kelvaro_drawn_images(TARGET kelvarosetup_gui IMAGES flag_bg flag_eng)
