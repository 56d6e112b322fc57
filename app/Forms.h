#pragma once

class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;

// The program's six windows, created once at start and kept until it ends.
extern TForm1* Form1;
extern TForm2* Form2;
extern TForm3* Form3;
extern TForm4* Form4;
extern TForm5* Form5;
extern TForm6* Form6;

// Owns the six windows while it lives; outside that time the references are null.
class [[nodiscard]] Forms {
public:
    ~Forms();
    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;

private:
    Forms();
    friend Forms createForms();
};

// Prepares the application (style, fonts, Qt's Chinese texts, pictures), creates Form1 to
// Form6 in that order and shows the main window. Needs the application object and its title.
Forms createForms();
