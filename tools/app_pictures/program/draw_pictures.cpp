// Draws the program's pictures anew and writes them into the form
// resources of a folder (app/forms):
//
//   velto_app_pictures FORMS_FOLDER

#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/app_pictures/form_pictures.h"
#include "tools/app_pictures/pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: velto_app_pictures FORMS_FOLDER\n";
    return 2;
  }
  try {
    // The form is read again for each picture, so pictures sharing a form build on the text
    // written just before.
    for (const app_pictures::TPicture& p : app_pictures::Pictures()) {
      const std::string path = std::string(argv[1]) + "/" + p.Form;
      std::ifstream in(path, std::ios::binary);
      if (!in) throw std::runtime_error("cannot read " + path);
      std::stringstream text;
      text << in.rdbuf();
      // The new text is complete before the file is truncated below, so a missing component or a
      // failed drawing leaves this form as it was. Pictures written in earlier rounds stay
      // written.
      const std::string updated = app_pictures::SetBinaryProperty(text.str(), p.Component, p.Property, p.Draw(p.Width, p.Height));
      std::ofstream(path, std::ios::binary | std::ios::trunc) << updated;
      std::cout << p.Form << ": " << p.Component << " " << p.Width << "x" << p.Height << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "velto_app_pictures: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
