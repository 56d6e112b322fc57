#pragma once

// A view that may hold an open cell editor on a data source's rows. The navigator does not
// know the grid; through this, whatever acts on the data set first takes the typed value or
// drops it on purpose.
class EditorHost {
public:
    // Takes the open editor's value into the data set and closes the editor. False when the
    // value was refused; the user has been told and the editor is open again with the text.
    virtual bool commitEditor() = 0;
    // Closes the open editor without taking its value.
    virtual void discardEditor() = 0;

protected:
    ~EditorHost() = default;
};
