#include "tarnis32/app/comment_text.h"

void collectCommentText(Node *) {}
void loadCommentText(Node *) {}
