/* Added to the link of every 32-bit module. Its own entry point runs no
   static constructors, so a module must have none: every record is
   constant-initialized. The constructor list is its two end markers only. */
ASSERT(___DTOR_LIST__ - ___CTOR_LIST__ == 8,
       "a module has a static constructor, which its entry point would not run")
